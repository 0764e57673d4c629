#!/usr/bin/python3
# A copper pour as board tools write one: ONE region in RS-274X (format 4.6, mm),
# a 100 mm square with K x K round clearances (decagons), each row of them hung
# on a slit of no width from the left edge that the outline walks out along the
# clearances' upper halves and back along their lower halves. About 12 K^2
# vertices; writes bench.apt, bench.job and bench.gbr in WORK and prints the
# number of vertices.
# usage: gen_pour.py WORK K
import math
import sys

work, k = sys.argv[1], int(sys.argv[2])
u = 1000000  # units per mm
side = 100 * u
pitch = side // (k + 1)
radius = pitch // 4


def on_clearance(cx, cy, deg):
    a = math.radians(deg)
    return (cx + int(round(radius * math.cos(a))), cy + int(round(radius * math.sin(a))))


outline = [(0, 0), (side, 0), (side, side), (0, side)]
for row in range(k, 0, -1):
    y = row * pitch
    centres = [(col * pitch, y) for col in range(1, k + 1)]
    outline.append((0, y))
    for cx, cy in centres:  # out along the upper halves, clockwise: the clearance is a hole
        outline.extend(on_clearance(cx, cy, 180 - 36 * i) for i in range(6))
    for n, (cx, cy) in enumerate(reversed(centres)):  # back along the lower halves
        outline.extend(on_clearance(cx, cy, -36 * i) for i in range(1 if n == 0 else 0, 6))
    outline.append((0, y))
outline.append((0, 0))

with open(work + "/bench.apt", "w") as f:
    f.write("APTUNITS mm\n")
with open(work + "/bench.job", "w") as f:
    f.write("[General]\nlayers=Pour\n\n[Pour]\nlayer=POUR,bench.gbr\ndxfcolor=1\n")
with open(work + "/bench.gbr", "w") as f:
    f.write("%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\nG01*\nG36*\n")
    f.write("X%dY%dD02*\n" % outline[0])
    f.writelines("X%dY%dD01*\n" % p for p in outline[1:])
    f.write("G37*\nM02*\n")
print(len(outline))
