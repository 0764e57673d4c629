#!/usr/bin/env bash
# Installs, builds and turns the sample job of examples/ into examples/out/board.dxf.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
mkdir -p examples/out
cd examples/out
../../build/bin/vantrel -f ../board.job -cfg:../board.apt -out:board.dxf -silent
echo "exit status $?; wrote $(pwd)/board.dxf"
