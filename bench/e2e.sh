#!/usr/bin/env bash
# End-to-end benchmark: a generated RS-274D job (flashes of every built-in shape, traces, arcs,
# regions) run through vantrel in both flavours; prints input MB/s, output MB/s and peak memory.
# usage: bench/e2e.sh [build dir] [megabytes of Gerber data, default 100]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
mb="${2:-100}"
engine="$build/bin/vantrel"
[ -x "$engine" ] || { echo "no engine at $engine (build first)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/vantrel_bench_XXXXXX")"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/bench/gen_rs274d.py" "$work" "$mb"

bench_label="RS-274D"
. "$here/bench/run_flavours.sh"
run_flavours
