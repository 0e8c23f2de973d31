#!/usr/bin/env bash
# Builds the system and runs it on this host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
"$BUILD_DIR/edr/travik" version
"$BUILD_DIR/server/zoral-server" --version
"$BUILD_DIR/ctl/travikctl" --version
