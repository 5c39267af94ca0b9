#!/usr/bin/env bash
# Configures (once) and builds into ./build. Extra arguments go to the first configure.
set -euo pipefail
cd "$(dirname "$0")/.."
# Where ccache is installed (a developer's machine), builds of any checkout share its cache.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD"
  set -- -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
fi
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build build --parallel 2
