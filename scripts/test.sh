#!/usr/bin/env bash
# Builds everything and runs the whole test suite (as root: the tests load
# kernel programs and start the agent).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
ctest --test-dir "$BUILD_DIR" -j "$(nproc)" --output-on-failure --timeout 600
