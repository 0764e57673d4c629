#!/usr/bin/env bash
# Installs, checks that no include points up the tree, builds and runs every
# test: a normal build, then one under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-includes.py
jobs=$(nproc)
scripts/build.sh build
(cd build && ctest --output-on-failure -j"$jobs")
scripts/build.sh build-asan -DVANTREL_SANITIZE=ON -DVANTREL_BENCH=OFF
# KLayout's geometric comparisons judge the engine's output, not its memory
# safety: they run once, in the normal build.
(cd build-asan && VANTREL_ORACLES=0 ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs")
