#!/usr/bin/env bash
# check-package.sh DEB BUILD_DIR
# Checks a built package as Debian would: lintian shows no error and no warning (its
# informational tags are listed), the programs carry every hardening feature
# (hardening-check), the launcher and metadata inside it validate, and the build did not need
# GoogleTest. Exit 1 on the first failed check.
set -euo pipefail
deb=$1 build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

echo "== lintian"
lintian --info --display-info --fail-on error,warning "$deb"
echo "lintian: no error, no warning"

echo "== hardening-check"
dpkg-deb -x "$deb" "$root"
# Every feature Debian 12's dpkg-buildflags gives: PIE, stack protector, fortify, RELRO,
# BIND_NOW. Control-flow protection is no feature of its dpkg (it came with dpkg 1.22), so it is
# not asked for here; stack-clash protection cannot be seen in a binary ("unknown").
hardening-check --nocfprotection "$root/usr/bin/quandrel" "$root/usr/bin/quandrel-cli"

echo "== desktop-file-validate, appstream-util validate-relax (as installed)"
out=$(desktop-file-validate "$root"/usr/share/applications/*.desktop 2>&1) || true
if [[ -n $out ]]; then
  echo "$out"
  exit 1
fi
appstream-util validate-relax --nonet "$root"/usr/share/metainfo/*.metainfo.xml

echo "== what the package holds"
for file in usr/share/man/man1/quandrel.1.gz usr/share/man/man1/quandrel-cli.1.gz \
  usr/share/doc/quandrel/copyright usr/share/doc/quandrel/changelog.gz \
  usr/share/bash-completion/completions/quandrel-cli usr/share/zsh/vendor-completions/_quandrel-cli \
  usr/share/fish/vendor_completions.d/quandrel-cli.fish usr/share/applications/quandrel.desktop; do
  [[ -f $root/$file ]] || { echo "missing: /$file"; exit 1; }
done
echo "manual pages, completions, changelog and copyright are in place"

echo "== built without the tests"
if ! grep -qx 'QUANDREL_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt" || grep -qi gtest "$build/build.ninja"; then
  echo "the package build has the tests, or something in it uses GoogleTest"
  exit 1
fi
echo "GoogleTest was not needed"
