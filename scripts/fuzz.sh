#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz and runs each for a bounded time
# (FUZZ_SECONDS each, 12 by default) from the corpora in fuzz/corpus. Any disagreement with the
# reference or any crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-12}
source scripts/ccache.sh
if [[ ! -f build-fuzz/CMakeCache.txt ]]; then
  CXX=clang++ cmake -S . -B build-fuzz -G Ninja "${ccache_launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUANDREL_BUILD_UI=OFF -DQUANDREL_BUILD_BENCHMARKS=OFF -DQUANDREL_FUZZ=ON -DQUANDREL_SANITIZE=ON >/dev/null
fi
cmake --build build-fuzz --parallel 2 --target fuzz_search fuzz_linelist fuzz_paths fuzz_ini fuzz_regex
for target in fuzz_search fuzz_linelist fuzz_paths fuzz_ini fuzz_regex; do
  work=$(mktemp -d)
  cp fuzz/corpus/"${target#fuzz_}"/* "$work"/
  echo "== $target: ${seconds}s"
  set +e
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ "$work" >build-fuzz/"$target".log 2>&1
  status=$?
  set -e
  grep -E "stat::number_of_executed_units|ERROR|SUMMARY|Done|deadly" build-fuzz/"$target".log || true
  rm -rf "$work"
  if [[ $status -ne 0 ]]; then
    tail -40 build-fuzz/"$target".log >&2
    echo "$target failed" >&2
    exit 1
  fi
done
