#!/usr/bin/env bash
# Configures (once) and builds into ./build. Extra arguments go to the first configure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache.sh
set -- "${ccache_launcher[@]}" "$@"
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build build --parallel 2
