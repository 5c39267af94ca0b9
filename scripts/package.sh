#!/usr/bin/env bash
# Builds the Debian package quandrel_<version>_<arch>.deb into ./build-pkg, then checks it
# (packaging/check-package.sh: lintian, hardening-check, desktop-file-validate, appstream-util).
# A Release build of the two programs only, with Debian's hardening flags, without the tests
# (so without GoogleTest), installed under /usr, stripped, with dependencies found by
# dpkg-shlibdeps. Extra arguments go to the configure step (e.g. -DQUANDREL_WEBSITE=...).
#
# The package names its builder as its maintainer, as Debian's own tools do: DEBFULLNAME and
# DEBEMAIL, else the name and e-mail address of git's configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
# dpkg-shlibdeps (dpkg-dev) and file find the shared libraries the programs need; help2man makes
# the manual pages; lintian and hardening-check (devscripts) check the package.
./scripts/setup.sh dpkg-dev file help2man gzip lintian devscripts desktop-file-utils appstream-util

name=${DEBFULLNAME:-$(git config user.name || true)}
email=${DEBEMAIL:-$(git config user.email || true)}
if [[ -z $name || -z $email ]]; then
  echo "package.sh: who builds the package? Set DEBFULLNAME and DEBEMAIL (or git's user.name and user.email)" >&2
  exit 2
fi

# The flags Debian builds its own packages with, every hardening feature on (bindnow and PIE
# included). CMake reads no CPPFLAGS, so the preprocessor's (_FORTIFY_SOURCE) go with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUANDREL_BUILD_BENCHMARKS=OFF \
  -DQUANDREL_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" \
  "-DCMAKE_STRIP=$PWD/packaging/strip.sh" "-DQUANDREL_MAINTAINER=$name <$email>" "$@"
cmake --build build-pkg --parallel 2 --target quandrel quandrel-cli quandrel_package_files
rm -f build-pkg/quandrel_*.deb
(cd build-pkg && cpack -G DEB)
deb=$(ls build-pkg/quandrel_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
echo "built $deb"
packaging/check-package.sh "$deb" build-pkg
