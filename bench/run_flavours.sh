# Sourced by the end-to-end benchmarks: runs "$engine" on bench.job in "$work"
# in both flavours and prints input MB/s, output MB/s and peak memory.
# A caller may define bench_check FLAVOUR (run after each run, before the DXF
# is removed) and set bench_label to describe its input.
run_flavours() {
    local in_bytes flavour secs kb out_bytes
    in_bytes=$(stat -c %s "$work/bench.gbr")
    awk -v b="$in_bytes" -v l="${bench_label:-}" -v p="$work/bench.gbr" \
        'BEGIN { printf "input: %.1f MB of %s (%s)\n", b / 1e6, l, p }'
    for flavour in R12 R14; do
        local extra=()
        [ "$flavour" = R14 ] && extra=(-r14)
        ( cd "$work" && /usr/bin/time -f '%e %M' -o time.txt "$engine" -f bench.job -cfg:bench.apt -out:bench.dxf -silent "${extra[@]}" ) || {
            echo "$flavour: vantrel failed with status $?" >&2; exit 1; }
        read -r secs kb < "$work/time.txt"
        if declare -F bench_check > /dev/null; then bench_check "$flavour"; fi
        out_bytes=$(stat -c %s "$work/bench.dxf")
        awk -v f="$flavour" -v s="$secs" -v i="$in_bytes" -v o="$out_bytes" -v k="$kb" 'BEGIN {
            if (s < 0.01) s = 0.01
            printf "%s: %.2f s, input %.1f MB/s, output %.1f MB (%.1f MB/s), peak memory %.1f MB\n",
                   f, s, i / 1e6 / s, o / 1e6, o / 1e6 / s, k / 1024 }'
        rm -f "$work/bench.dxf" "$work/plot.log"
    done
}
