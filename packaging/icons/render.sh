#!/usr/bin/env bash
# Renders the PNG sizes of the icon from quandrel.svg (needs rsvg-convert, Debian: librsvg2-bin).
# The PNGs are kept in the repository, so a build needs no SVG renderer; run this after changing
# the SVG and commit the result.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" quandrel.svg -o "quandrel-$size.png"
done
