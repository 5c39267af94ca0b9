#!/usr/bin/env bash
# validate.sh DESKTOP_FILE METAINFO_FILE BUILD_DIR
# Runs desktop-file-validate, appstreamcli and appstream-util on the launcher and the metadata, then installs the
# build into a temporary tree and lets appstreamcli check that tree as a software centre reads it.
# Exit 77 (skipped) when a validator is not installed.
set -euo pipefail
desktop=$1 metainfo=$2 build=$3
for tool in desktop-file-validate appstreamcli appstream-util; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool not installed (Debian: desktop-file-utils, appstream, appstream-util)"
    exit 77
  fi
done

# Clean means no hint either: desktop-file-validate exits 0 on those.
validate_desktop() {
  local out
  out=$(desktop-file-validate "$1" 2>&1) || true
  if [[ -n $out ]]; then
    echo "$out"
    return 1
  fi
}
echo "== desktop-file-validate $(basename "$desktop")"
validate_desktop "$desktop"
# A file manager offers "Open with" on a folder, and hands the folder over.
grep -qx 'MimeType=inode/directory;' "$desktop" || { echo "no MimeType=inode/directory;"; exit 1; }
grep -qx 'Exec=quandrel %f' "$desktop" || { echo "Exec does not take the folder (%f)"; exit 1; }
# The id is the program's plain name: there is no domain of ours to put in front of it, and one
# made up would be a false address. appstreamcli asks for a reversed domain; that one hint is
# lowered to information, every other stays.
appstream_override=(--override=cid-desktopapp-is-not-rdns=info)
echo "== appstreamcli validate --no-net $(basename "$metainfo")"
appstreamcli validate --no-net "${appstream_override[@]}" "$metainfo"
echo "== appstream-util validate-relax --nonet $(basename "$metainfo")"
appstream-util validate-relax --nonet "$metainfo"

# The installed tree: everything the build installs, in a throw-away prefix.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
if ! cmake --install "$build" --prefix "$root/usr" >"$root/install.log" 2>&1; then
  cat "$root/install.log"
  echo "cmake --install failed: build every target before running this check" >&2
  exit 1
fi
installed="$root/usr/share/applications/$(basename "$desktop")"
if [[ -f "$installed" ]]; then
  echo "== appstreamcli validate-tree --no-net (installed tree)"
  appstreamcli validate-tree --no-net "${appstream_override[@]}" "$root"
  validate_desktop "$installed"
fi
echo "valid"
