# Reads a DXF file with ezdxf and prints one line per arc of the model space: each bulged
# polyline segment ("bulge") and each arc edge of a hatch ("edge"), by its centre, radius and
# turn in degrees (without its sense, which the order of the vertices decides), to 1e-4.
# The two half circles of a dot (a closed polyline of two points) are left out.
import math
import sys

import ezdxf


def r(v):
    return "%.4f" % (round(v, 4) + 0.0)


def bulges(pts, closed):
    if closed and len(pts) == 2 and all(abs(abs(p[2]) - 1) < 1e-9 for p in pts):
        return
    n = len(pts)
    for k in range(n if closed else n - 1):
        (x1, y1, b), (x2, y2, _) = pts[k], pts[(k + 1) % n]
        if abs(b) < 1e-12:
            continue
        dx, dy = x2 - x1, y2 - y1
        f = (1 - b * b) / (4 * b)
        cx, cy = x1 + dx / 2 - dy * f, y1 + dy / 2 + dx * f
        turn = abs(4 * math.degrees(math.atan(b)))
        yield "bulge %s,%s r%s t%s" % (r(cx), r(cy), r(math.hypot(x1 - cx, y1 - cy)), r(turn))


def main():
    doc = ezdxf.readfile(sys.argv[1])
    out = []
    for e in doc.modelspace():
        t = e.dxftype()
        if t == "LWPOLYLINE":
            out += bulges([(p[0], p[1], p[2]) for p in e.get_points("xyb")], e.closed)
        elif t == "POLYLINE":
            out += bulges([(v.dxf.location[0], v.dxf.location[1], v.dxf.bulge) for v in e.vertices], e.is_closed)
        elif t == "HATCH":
            for p in e.paths:
                for edge in getattr(p, "edges", []):
                    if type(edge).__name__ == "ArcEdge":
                        turn = (edge.end_angle - edge.start_angle) % 360
                        out.append("edge %s,%s r%s t%s" % (r(edge.center[0]), r(edge.center[1]), r(edge.radius),
                                                           r(turn)))
    out.sort()
    print("\n".join(out))


main()
