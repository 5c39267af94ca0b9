#!/usr/bin/env bash
# Builds the Debian package quandrel_<version>_<arch>.deb into ./build-pkg: a Release build of the
# two programs only, installed under /usr, stripped, with dependencies found by dpkg-shlibdeps.
# Extra arguments go to the first configure (e.g. -DQUANDREL_WEBSITE=...).
set -euo pipefail
cd "$(dirname "$0")/.."
# dpkg-shlibdeps (dpkg-dev) and file find the shared libraries the programs need.
./scripts/setup.sh dpkg-dev file
if [[ ! -f build-pkg/CMakeCache.txt ]]; then
  # Packaging must not build the tests and benchmarks: only the two programs are installed.
  cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUANDREL_BUILD_BENCHMARKS=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@"
fi
cmake --build build-pkg --parallel 2 --target quandrel quandrel-cli
rm -f build-pkg/quandrel_*.deb
(cd build-pkg && cpack -G DEB)
deb=$(ls build-pkg/quandrel_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
echo "built $deb"
