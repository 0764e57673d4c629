#!/usr/bin/env bash
# The speed goals in one run, each the best of three interleaved runs:
#   RS-274X through the pre-pass, R12: engine / gerbv's RS-274X export of the same file,
#   and engine / I/O floor; RS-274D, R12: engine / I/O floor; and the peak memory.
# Also what the RS-274D run's own files alone cost, the floor of this design; a copper pour (one
# region far over the converter's point limit, bench/gen_pour.py) at about 16 k and 64 k vertices:
# time, instructions (callgrind, when valgrind is there) and peak memory, each per vertex; and a board
# in a step and repeat cut by clip windows against the same run without them (bench/repeat_windows.sh).
# The I/O floor reads the input and writes as many bytes as the engine's DXF holds.
# usage: bench/goals.sh [build dir] [MB of RS-274X, default 20] [MB of RS-274D, default 200]
#        [MB of the repeated board, default 4] [clearances a side of the larger pour, default 73]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
mb_x="${2:-20}"
mb_d="${3:-200}"
mb_r="${4:-4}"
pour_k="${5:-73}"
engine="$build/bin/vantrel"
for f in vantrel kelbrun libzolvex.so; do
    [ -e "$build/bin/$f" ] || { echo "no $f in $build/bin (build first)" >&2; exit 2; }
done
command -v gerbv > /dev/null || { echo "gerbv is not installed" >&2; exit 2; }
root="$(mktemp -d "${TMPDIR:-/tmp}/vantrel_goals_XXXXXX")"
trap 'rm -rf "$root"' EXIT
mkdir "$root/x" "$root/d" "$root/p1" "$root/p2"
/usr/bin/python3 "$here/bench/gen_rs274x.py" "$root/x" "$mb_x"
/usr/bin/python3 "$here/bench/gen_rs274d.py" "$root/d" "$mb_d"
pv1=$(/usr/bin/python3 "$here/bench/gen_pour.py" "$root/p1" $(( (pour_k + 1) / 2 )))
pv2=$(/usr/bin/python3 "$here/bench/gen_pour.py" "$root/p2" "$pour_k")

# timed DIR NAME CMD...: runs CMD in DIR; appends "seconds kilobytes" to DIR/NAME.times.
# With tolerant set, a failing status is no error (the caller checks the output).
timed() {
    local dir="$1" name="$2"
    shift 2
    ( cd "$dir" && /usr/bin/time -f '%e %M' -o "$name.t" "$@" > /dev/null 2> "$name.err" ) || [ -n "${tolerant:-}" ] || {
        echo "$name failed in $dir:" >&2; cat "$dir/$name.err" >&2; exit 1; }
    tail -n 1 "$dir/$name.t" >> "$dir/$name.times"
}
engine_run() {
    rm -f "$1/bench.dxf"
    timed "$1" engine "$engine" -f bench.job -cfg:bench.apt -out:bench.dxf -silent
    [ -s "$1/bench.dxf" ] || { echo "no DXF written in $1" >&2; exit 1; }
}
floor_run() {
    local bytes
    bytes=$(stat -c %s "$1/bench.dxf")
    rm -f "$1/floor.out"
    timed "$1" floor sh -c "cat bench.gbr > /dev/null && dd if=/dev/zero of=floor.out bs=1M count=$bytes iflag=count_bytes status=none"
}
# gerbv may crash on its way out without a display, after its export is complete.
gerbv_run() {
    rm -f "$1/gerbv.gbr"
    tolerant=1 timed "$1" gerbv gerbv -x rs274x -o gerbv.gbr bench.gbr
    [ "$(tail -c 5 "$1/gerbv.gbr" 2> /dev/null)" = "M02*" ] || { echo "gerbv's export is incomplete" >&2; exit 1; }
}
# What the design's own files cost with no computation at all (RS-274D): the input read twice
# (the pre-pass check, then the interpretation), the stream file written as its temporary, copied
# and read back, the record files written and read back, and the DXF's bytes written. Sizes come
# from one run that keeps its files.
( cd "$root/d" && "$engine" -f bench.job -cfg:bench.apt -out:bench.dxf -silent -dbgx > /dev/null 2>&1 ) || {
    echo "the engine failed on the RS-274D job" >&2; exit 1; }
stream_bytes=$(stat -c %s "$root/d/bench.wmk")
record_bytes=$(cat "$root/d"/bench._T? | wc -c)
rm -f "$root/d/bench.wmk" "$root/d"/bench._T?
files_run() {
    local bytes
    bytes=$(stat -c %s "$1/bench.dxf")
    rm -f "$1/floor.out"
    timed "$1" files sh -c "cat bench.gbr bench.gbr > /dev/null \
        && dd if=/dev/zero of=s.tmp bs=1M count=$stream_bytes iflag=count_bytes status=none \
        && cat s.tmp > s.wmk && cat s.wmk > /dev/null \
        && dd if=/dev/zero of=r.tmp bs=1M count=$record_bytes iflag=count_bytes status=none \
        && cat r.tmp > /dev/null \
        && dd if=/dev/zero of=floor.out bs=1M count=$bytes iflag=count_bytes status=none \
        && rm -f s.tmp s.wmk r.tmp"
}
for round in 1 2 3; do
    engine_run "$root/x"
    floor_run "$root/x"
    gerbv_run "$root/x"
    engine_run "$root/d"
    floor_run "$root/d"
    files_run "$root/d"
    engine_run "$root/p1"
    engine_run "$root/p2"
done
# instructions DIR: the engine's instruction count on DIR's job (callgrind; its children not counted).
instructions() {
    command -v valgrind > /dev/null || { echo 0; return; }
    ( cd "$1" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$engine" -f bench.job -cfg:bench.apt \
        -out:bench.dxf -silent 2>&1 > /dev/null ) | awk '/refs:/ { gsub(",", "", $NF); n = $NF } END { print n + 0 }'
}
ip1=$(instructions "$root/p1")
ip2=$(instructions "$root/p2")

# best DIR NAME: the smallest time and the largest peak memory of the three runs.
best() { awk 'NR == 1 || $1 < t { t = $1 } $2 > k { k = $2 } END { printf "%s %s\n", t, k }' "$1/$2.times"; }
read -r ex kx < <(best "$root/x" engine)
read -r fx _ < <(best "$root/x" floor)
read -r gx _ < <(best "$root/x" gerbv)
read -r ed kd < <(best "$root/d" engine)
read -r fd _ < <(best "$root/d" floor)
read -r sd _ < <(best "$root/d" files)
read -r ep1 kp1 < <(best "$root/p1" engine)
read -r ep2 kp2 < <(best "$root/p2" engine)
awk -v ex="$ex" -v fx="$fx" -v gx="$gx" -v ed="$ed" -v fd="$fd" -v fs="$sd" -v kx="$kx" -v kd="$kd" \
    -v sx="$(stat -c %s "$root/x/bench.gbr")" -v sd="$(stat -c %s "$root/d/bench.gbr")" 'BEGIN {
    m = 0.01
    if (fx < m) fx = m
    if (gx < m) gx = m
    if (fd < m) fd = m
    printf "RS-274X %.1f MB, R12: engine %.2f s, gerbv %.2f s, floor %.2f s\n", sx / 1e6, ex, gx, fx
    printf "RS-274D %.1f MB, R12: engine %.2f s, floor %.2f s\n", sd / 1e6, ed, fd
    printf "RS-274X engine / gerbv: %.2f (goal <= 1)\n", ex / gx
    printf "RS-274X engine / floor: %.1f (goal <= 10)\n", ex / fx
    printf "RS-274D engine / floor: %.1f (goal <= 5)\n", ed / fd
    printf "RS-274D own files with no computation %.2f s: %.1f times the floor\n", fs, fs / fd
    printf "peak memory: RS-274X %.1f MB, RS-274D %.1f MB (goal < 32)\n", kx / 1024, kd / 1024 }'
awk -v v1="$pv1" -v v2="$pv2" -v e1="$ep1" -v e2="$ep2" -v i1="$ip1" -v i2="$ip2" -v k1="$kp1" -v k2="$kp2" 'BEGIN {
    printf "pour of %d / %d vertices in one region, R12: engine %.2f / %.2f s, %.1f / %.1f us a vertex\n", \
        v1, v2, e1, e2, e1 / v1 * 1e6, e2 / v2 * 1e6
    if (i1 > 0 && i2 > 0)
        printf "pour instructions a vertex (callgrind): %.1f k / %.1f k, larger / smaller %.2f (goal <= 1.3)\n", \
            i1 / v1 / 1000, i2 / v2 / 1000, (i2 / v2) / (i1 / v1)
    else
        printf "pour instructions a vertex: valgrind is not installed\n"
    printf "pour peak memory: %.1f / %.1f MiB (goal < 12), %.0f bytes a vertex more (goal <= 46)\n", \
        k1 / 1024, k2 / 1024, (k2 - k1) * 1024 / (v2 - v1) }'
"$here/bench/repeat_windows.sh" "$build" "$mb_r"
