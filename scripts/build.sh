#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
# Most compilations stay under 1 GiB and the largest (a few tests) under
# 1.5 GiB: allow 2 GiB of memory per job, links included, so a full build
# never runs the machine out of memory.
mem_gib=$(awk '/MemTotal/ {print int($2 / 1048576)}' /proc/meminfo)
jobs=$(nproc)
if ((mem_gib / 2 < jobs)); then jobs=$((mem_gib / 2)); fi
if ((jobs < 1)); then jobs=1; fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "$jobs"
