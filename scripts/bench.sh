#!/usr/bin/env bash
# Installs the benchmark peers (ripgrep, sd, hyperfine; needs root when they are missing), builds
# bench_jobs and quandrel-cli, and runs bench_jobs with the arguments given (see bench_jobs --help).
# Not part of scripts/test.sh: the peers are only needed to compare, never to build or test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh ripgrep sd hyperfine
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build --parallel 2 --target bench_jobs quandrel-cli
exec build/jobs/bench_jobs "$@"
