#!/usr/bin/env bash
# Installs, builds the engine and its two siblings (not the tests), and turns the
# two jobs of examples/ into DXF files in examples/out/: the small RS-274D board
# and the four-layer KiCad board in RS-274X, which goes through the pre-pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target vantrel kelbrun zolvex
out=examples/out
rm -rf "$out"
mkdir -p "$out"
# The pre-pass writes its files beside the job: run on a copy.
cp -r examples/pic-programmer "$out/pic-programmer"
engine=$(pwd)/build/bin/vantrel

# convert DIR JOB APT DXF: runs one job in DIR; statuses 0 to 245 are finished runs.
convert() {
  local status=0
  (cd "$1" && "$engine" -f "$2" -cfg:"$3" -out:"$4" -silent) || status=$?
  if [ "$status" -gt 245 ]; then
    echo "exit status $status for $2; see $1/${4%.*}.log" >&2
    exit 1
  fi
  echo "exit status $status; wrote $(cd "$1" && pwd)/$4"
}
convert "$out" ../board.job ../board.apt board.dxf
convert "$out/pic-programmer" pic_programmer.job pic_programmer.apt pic_programmer.dxf
