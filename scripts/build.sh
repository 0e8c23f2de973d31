#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
# The engine's record templates make some compilations large: allow about
# 3 GiB of memory per job (the largest ones share a smaller pool, set in
# CMakeLists.txt) so a full build never runs the machine out of memory.
mem_gib=$(awk '/MemTotal/ {print int($2 / 1048576)}' /proc/meminfo)
jobs=$(nproc)
if ((mem_gib / 3 < jobs)); then jobs=$((mem_gib / 3)); fi
if ((jobs < 1)); then jobs=1; fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "$jobs"
