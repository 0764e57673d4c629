#!/usr/bin/env bash
# End-to-end benchmark of the RS-274X path: a generated job in format 4.6 (mm) run through the pre-pass
# (rewrite and converter) and the translation; prints input MB/s, output MB/s and peak memory.
# usage: bench/e2e_rs274x.sh [build dir] [megabytes of Gerber data, default 60]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
mb="${2:-60}"
engine="$build/bin/vantrel"
for f in vantrel kelbrun libzolvex.so; do
    [ -e "$build/bin/$f" ] || { echo "no $f in $build/bin (build first)" >&2; exit 2; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/vantrel_bench_rs274x_XXXXXX")"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/bench/gen_rs274x.py" "$work" "$mb"

# Peak memory is the largest of the engine and the converter it waits for.
bench_check() {
    [ -s "$work/bench.dxf" ] || { echo "$1: no DXF written" >&2; exit 1; }
    local left
    left=$(find "$work" -name '*_kvelt_rw*' | wc -l)
    [ "$left" -eq 0 ] || { echo "$1: $left pre-pass file(s) left behind" >&2; exit 1; }
}
bench_label="RS-274X, format 4.6 mm"
. "$here/bench/run_flavours.sh"
run_flavours
