#!/usr/bin/python3
# A generated RS-274D job (flashes of every built-in shape, traces, arcs, regions):
# bench.apt, bench.job and bench.gbr of about MB megabytes in WORK.
# A square board instead of rows of 400 cells: a third argument "square"; the cells on a side
# go to WORK/bench.side.
# usage: gen_rs274d.py WORK MB [square]
import sys, math
work, mb = sys.argv[1], float(sys.argv[2])
square = len(sys.argv) > 3 and sys.argv[3] == "square"
with open(work + "/bench.apt", "w") as f:
    f.write("APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\nCIRANG 360\n")
    f.write("D10 0.008 d Round\n")
    f.write("D11 0.060 d Round\n")
    f.write("D12 0.070 d Donut 0.040\n")
    f.write("D13 0.050 d Square\n")
    f.write("D14 0.080 d Rect 0.040\n")
    f.write("D15 0.100 d Thermal 0.060,0.020,0\n")
    f.write("D16 0.060 d Target\n")
    f.write("D17 0.070 d Octagon\n")
    f.write("D18 0.090 d Oblong 0.040\n")
    f.write("D19 0.080 d Thmsq 0.030\n")
with open(work + "/bench.job", "w") as f:
    f.write("[General]\nlayers=Layer1\n\n[Layer1]\nlayer=BENCH,bench.gbr\ndxfcolor=1\n")
target = int(mb * 1e6)
# Cells on a row; a cell takes some 320 bytes (the last rows may stay short).
per_row = max(1, math.ceil(math.sqrt(target / 300))) if square else 400
if square:
    with open(work + "/bench.side", "w") as f:
        f.write("%d\n" % per_row)
out = open(work + "/bench.gbr", "w")
out.write("G90*\nG01*\nG75*\n")
size = 0
cell = 0
while size < target:
    # One cell of 0.25 inch: a trace, an arc, one flash of each shape, a region.
    cx = (cell % per_row) * 2500
    cy = (cell // per_row % per_row) * 2500
    parts = ["D10*\nX%dY%dD02*\nX%dY%dD01*\nX%dY%dD01*\n" % (cx, cy, cx + 2000, cy, cx + 2000, cy + 600),
             "G03*\nX%dY%dI-600J0D01*\nG01*\n" % (cx + 1400, cy + 1200)]
    for k, d in enumerate(range(11, 20)):
        parts.append("D%d*\nX%dY%dD03*\n" % (d, cx + 200 + 220 * k, cy + 2000))
    parts.append("G36*\nX%dY%dD02*\nX%dY%dD01*\nX%dY%dD01*\nX%dY%dD01*\nG37*\n"
                 % (cx + 100, cy + 1400, cx + 900, cy + 1400, cx + 900, cy + 1800, cx + 100, cy + 1400))
    s = "".join(parts)
    out.write(s)
    size += len(s)
    cell += 1
out.write("M02*\n")
out.close()
