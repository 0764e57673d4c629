#!/usr/bin/env bash
# A generated RS-274D board inside a 4 x 3 step and repeat, with three clip windows whose edges
# cut the repeat, against the same run without windows: the best of three interleaved runs
# each, the DXF blocks each writes, and the ratio of the times (goal: at most 3).
# usage: bench/repeat_windows.sh [build dir] [MB of the board, default 4]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
mb="${2:-4}"
engine="$build/bin/vantrel"
[ -x "$engine" ] || { echo "no vantrel in $build/bin (build first)" >&2; exit 2; }
root="$(mktemp -d "${TMPDIR:-/tmp}/vantrel_repeat_XXXXXX")"
trap 'rm -rf "$root"' EXIT
/usr/bin/python3 "$here/bench/gen_rs274d.py" "$root" "$mb" square
# The board is a square of cells of 0.25 inch; the copies stand one cell apart.
side=$(cat "$root/bench.side")
step=$((side * 2500 + 2500))
{ printf '%%SRX4Y3I%d.%04dJ%d.%04d*%%\n' $((step / 10000)) $((step % 10000)) $((step / 10000)) $((step % 10000))
  cat "$root/bench.gbr"; } > "$root/sr.gbr"
mv "$root/sr.gbr" "$root/bench.gbr"
# Windows in file units: each edge crosses a row or a column of copies, two windows overlap.
awk -v s="$step" 'BEGIN {
    printf "1 %d %d %d %d\n", -1, -1, 1.5 * s, 1.3 * s
    printf "1 %d %d %d %d\n", 1.7 * s, 0.4 * s, 4 * s, 2.6 * s
    printf "1 %d %d %d %d\n", 0.2 * s, 2.2 * s, 3.5 * s, 3 * s }' > "$root/win.txt"

# run NAME [OPTIONS...]: one engine run; appends its seconds to NAME.times.
run() {
    local name="$1"
    shift
    rm -f "$root/$name.dxf"
    ( cd "$root" && /usr/bin/time -f '%e' -o "$name.t" "$engine" -f bench.job -cfg:bench.apt \
        -out:"$name.dxf" -silent "$@" > /dev/null 2> "$name.err" ) || {
        echo "$name failed:" >&2; cat "$root/$name.err" >&2; exit 1; }
    [ -s "$root/$name.dxf" ] || { echo "no DXF written for $name" >&2; exit 1; }
    tail -n 1 "$root/$name.t" >> "$root/$name.times"
}
for round in 1 2 3; do
    run plain
    run windows -clip:win.txt
done
best() { sort -n "$root/$1.times" | head -n 1; }
blocks() { grep -c $'^BLOCK\r$' "$root/$1.dxf" || true; }
awk -v p="$(best plain)" -v w="$(best windows)" -v bp="$(blocks plain)" -v bw="$(blocks windows)" \
    -v sz="$(stat -c %s "$root/bench.gbr")" 'BEGIN {
    if (p < 0.01) p = 0.01
    printf "RS-274D %.1f MB in a 4 x 3 repeat: %.2f s, %d DXF blocks; cut by three windows: %.2f s, %d blocks\n", sz / 1e6, p, bp, w, bw
    printf "repeat under windows / without: %.1f (goal <= 3)\n", w / p }'
