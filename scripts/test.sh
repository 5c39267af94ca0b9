#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test: the suite, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

# Where ccache is installed (a developer's machine), builds of any checkout share its cache.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== build and test"
./scripts/build.sh
(cd build && ctest --output-on-failure --no-tests=error --parallel 2)

echo "== sanitizers"
if [[ ! -f build-asan/CMakeCache.txt ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUANDREL_SANITIZE=ON \
    -DQUANDREL_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
fi
cmake --build build-asan --parallel 2
(cd build-asan && \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/../tests/support/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --no-tests=error --parallel 2 -LE no-sanitizer)

echo "== thread sanitizer (the jobs' workers)"
if [[ ! -f build-tsan/CMakeCache.txt ]]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUANDREL_TSAN=ON -DQUANDREL_BUILD_UI=OFF \
    -DQUANDREL_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
fi
cmake --build build-tsan --parallel 2 --target jobs_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure --no-tests=error --parallel 2 -R '^(Workers|Counts/Workers|SubFoldersAndThreads/ListingWalk|Listing|EncodingJobs|FindJob|ReplaceJob|RestoreJob|StopJob|Stops/ReplaceStop|Stops/RestoreStop|Stops/StopBeforeStart)\.')

echo "== fuzzers"
./scripts/fuzz.sh
