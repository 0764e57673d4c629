#!/usr/bin/python3
# A generated RS-274X job in format 4.6 (mm) that needs the pre-pass:
# bench.apt, bench.job and bench.gbr of about MB megabytes in WORK.
# usage: gen_rs274x.py WORK MB
import sys
work, mb = sys.argv[1], float(sys.argv[2])
# Only the unit: the converter takes the format and the apertures from the file.
with open(work + "/bench.apt", "w") as f:
    f.write("APTUNITS mm\n")
with open(work + "/bench.job", "w") as f:
    f.write("[General]\nlayers=Layer1\n\n[Layer1]\nlayer=BENCH,bench.gbr\ndxfcolor=1\n")
head = ("%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n"
        "%AMPADX*1,1,$1,0,0*21,1,$2,$3,0,0,30*%\n"
        "%ADD10C,0.200000*%\n%ADD11C,1.200000*%\n%ADD12C,1.400000X0.600000*%\n"
        "%ADD13R,1.600000X0.800000*%\n%ADD14O,1.800000X0.900000*%\n%ADD15P,1.500000X8X22.5*%\n"
        "%ADD16P,1.400000X6X0*%\n%ADD17PADX,1.000000X1.600000X0.400000*%\n"
        "G75*\nG01*\n")
target = int(mb * 1e6)
out = open(work + "/bench.gbr", "w")
out.write(head)
size = len(head)
cell = 0
u = 1000000  # units per mm in format 4.6
while size < target:
    # One cell of 6 mm (150 by 150 cells, within the converter's 3.5 output format): a trace, an arc, one flash of each aperture, a region, a clear flash.
    cx = (cell % 150) * 6 * u
    cy = (cell // 150 % 150) * 6 * u
    parts = ["D10*\nX%dY%dD02*\nX%dY%dD01*\nX%dY%dD01*\n" % (cx, cy, cx + 5 * u, cy, cx + 5 * u, cy + 1500000),
             "G03*\nX%dY%dI-1500000J0D01*\nG01*\n" % (cx + 3500000, cy + 3000000)]
    for k, d in enumerate(range(11, 18)):
        parts.append("D%d*\nX%dY%dD03*\n" % (d, cx + 400000 + 750000 * k, cy + 5000000))
    parts.append("G36*\nX%dY%dD02*\nX%dY%dD01*\nX%dY%dD01*\nX%dY%dD01*\nG37*\n"
                 % (cx + 250000, cy + 3500000, cx + 2250000, cy + 3500000, cx + 2250000, cy + 4500000,
                    cx + 250000, cy + 3500000))
    parts.append("%%LPC*%%\nD10*\nX%dY%dD03*\n%%LPD*%%\n" % (cx + 1250000, cy + 4000000))
    s = "".join(parts)
    out.write(s)
    size += len(s)
    cell += 1
out.write("M02*\n")
out.close()
