#!/usr/bin/env bash
# Sets up a fresh machine, builds, and starts Quandrel.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
exec ./build/app/quandrel
