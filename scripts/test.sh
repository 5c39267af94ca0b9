#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test, in stages:
#   setup   installs what is missing (setup.sh)
#   build   the program, the tests and the benchmarks (build/)
#   suite   every test
#   asan    the suite again under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
#   tsan    the jobs' worker tests under ThreadSanitizer (build-tsan/)
#   fuzz    the fuzzers for a bounded time (fuzz.sh, build-fuzz/)
# Each stage prints its time, and the last line sums them up.
#
# On a quiet 2-core machine this takes about 18 minutes from a fresh clone with nothing cached,
# less when ccache already holds a build of the same sources (another checkout, an earlier run),
# and about 41 minutes beside two CPU hogs.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
times=()
current=""
clock() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
finish() {
  local status=$?
  local summary
  summary=$(IFS=,; echo "${times[*]}")
  summary=${summary//,/, }
  if ((status == 0)); then
    echo "== test.sh: all stages passed in $(clock $((SECONDS - started))) ($summary)"
  else
    echo "== test.sh: FAILED in stage $current after $(clock $((SECONDS - started))) ($summary)" >&2
  fi
}
trap finish EXIT
# stage NAME COMMAND...: runs one stage and notes its time.
stage() {
  current=$1
  shift
  local begun=$SECONDS
  echo "== $current"
  "$@"
  local spent=$((SECONDS - begun))
  times+=("$current $(clock $spent)")
  echo "== $current: $(clock $spent)"
}

./scripts/setup.sh
times+=("setup $(clock $((SECONDS - started)))")
source scripts/ccache.sh

configure() {  # configure DIR ARGS...: once per tree
  local dir=$1
  shift
  [[ -f $dir/CMakeCache.txt ]] || cmake -S . -B "$dir" -G Ninja "${ccache_launcher[@]}" "$@" >/dev/null
}
ctest_in() {  # ctest_in DIR ARGS...
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --no-tests=error --parallel 2 "$@")
}

build_plain() { ./scripts/build.sh; }
suite() { ctest_in build; }

# The code under test at -O1, as the sanitizers advise (at -O0 the suite took far longer), with
# line tables only: enough for the reports, and less to compile and link.
build_asan() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DQUANDREL_SANITIZE=ON \
    -DQUANDREL_BUILD_BENCHMARKS=OFF
  cmake --build build-asan --parallel 2
}
asan() {
  build_asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest_in build-asan -LE no-sanitizer
}

# Only the core and the jobs' tests: the workers are what has threads.
tsan() {
  configure build-tsan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DQUANDREL_TSAN=ON \
    -DQUANDREL_BUILD_UI=OFF -DQUANDREL_BUILD_BENCHMARKS=OFF
  cmake --build build-tsan --parallel 2 --target jobs_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest_in build-tsan \
    -R '^(Workers|Counts/Workers|SubFoldersAndThreads/ListingWalk|Listing|EncodingJobs|FindJob|ReplaceJob|RestoreJob|StopJob|Stops/ReplaceStop|Stops/RestoreStop|Stops/StopBeforeStart)\.'
}

stage build build_plain
stage suite suite
stage asan asan
stage tsan tsan
stage fuzz ./scripts/fuzz.sh
