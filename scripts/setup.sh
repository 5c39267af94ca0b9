#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Quandrel (needs root).
# Extra package names given as arguments are installed as well (scripts/package.sh uses this).
set -euo pipefail
packages=(cmake ninja-build g++ libgtest-dev libbenchmark-dev locales
          qt6-base-dev qt6-translations-l10n libxkbcommon-dev fonts-wqy-microhei
          xvfb xauth xdotool openbox x11-utils imagemagick clang libclang-rt-14-dev python3
          desktop-file-utils appstream appstream-util help2man patch zsh libxxhash-dev libpcre2-dev pkg-config
          ccache git perl "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  # No recommends: they would swap in GTK dialogs that no test can drive.
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
fi
# The editor's tests check a GBK desktop's new document; the locale is not on a fresh machine.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.gbk'; then
  localedef -i zh_CN -f GBK zh_CN.GBK
fi
