#!/usr/bin/python3
# drawn_box.py FILE.dxf: the box of what the model space draws, exactly, as JSON with the
# header's $EXTMIN and $EXTMAX: every block reference and array copy exploded by ezdxf (turned,
# scaled), then each entity measured here: wide polylines with their widths (flat ends, no
# miters at the joints, a bulge as a band of its width), circles, arcs, lines, SOLIDs and the
# edges of HATCH loops. ezdxf's own box draws bulges as chords and so falls short of an arc.
import json
import math
import sys

import ezdxf
from ezdxf.disassemble import recursive_decompose


class Box:
    def __init__(self):
        self.x0 = self.y0 = math.inf
        self.x1 = self.y1 = -math.inf

    def add(self, x, y):
        self.x0, self.y0 = min(self.x0, x), min(self.y0, y)
        self.x1, self.y1 = max(self.x1, x), max(self.y1, y)


def arc(box, cx, cy, rho, a0, sweep):
    """Points at radius rho (signed) from a0 over sweep (radians, either sense): ends, axes passed."""
    for a in (a0, a0 + sweep):
        box.add(cx + rho * math.cos(a), cy + rho * math.sin(a))
    lo, hi = min(a0, a0 + sweep), max(a0, a0 + sweep)
    k = math.ceil(lo / (math.pi / 2) - 1e-12)
    while k * math.pi / 2 <= hi + 1e-12:
        q = k % 4
        box.add(cx + rho * (1, 0, -1, 0)[q], cy + rho * (0, 1, 0, -1)[q])
        k += 1


def segment(box, p, q, w0, w1, bulge):
    dx, dy = q[0] - p[0], q[1] - p[1]
    chord = math.hypot(dx, dy)
    if chord == 0.0:
        box.add(*p)
        return
    if bulge == 0.0:
        nx, ny = -dy / chord, dx / chord
        for (x, y), w in ((p, w0), (q, w1)):
            box.add(x + nx * w / 2, y + ny * w / 2)
            box.add(x - nx * w / 2, y - ny * w / 2)
        return
    theta = 4.0 * math.atan(bulge)
    off = chord / 2.0 / math.tan(theta / 2.0)
    cx, cy = (p[0] + q[0]) / 2 - dy / chord * off, (p[1] + q[1]) / 2 + dx / chord * off
    r = abs(chord / 2.0 / math.sin(theta / 2.0))
    a0 = math.atan2(p[1] - cy, p[0] - cx)
    w = max(w0, w1)
    for rho in ((r + w / 2, r - w / 2) if w else (r,)):
        arc(box, cx, cy, rho, a0, theta)


def polyline(box, verts, closed):
    """verts: (x, y, start width, end width, bulge)"""
    if len(verts) == 1:
        box.add(verts[0][0], verts[0][1])
    n = len(verts) if closed else len(verts) - 1
    for i in range(n):
        a, b = verts[i], verts[(i + 1) % len(verts)]
        segment(box, a[:2], b[:2], a[2], a[3], a[4])


def entity(box, e):
    t = e.dxftype()
    if t == "LWPOLYLINE":
        cw = e.dxf.const_width
        verts = [(x, y, s or cw, w or cw, b) for x, y, s, w, b in e.get_points("xyseb")]
        polyline(box, verts, e.closed)
    elif t == "POLYLINE":
        s0, s1 = e.dxf.default_start_width, e.dxf.default_end_width
        verts = []
        for v in e.vertices:
            d = v.dxf
            verts.append((d.location.x, d.location.y, d.get("start_width", s0), d.get("end_width", s1), d.bulge))
        polyline(box, verts, e.is_closed)
    elif t == "CIRCLE":
        c, r = e.dxf.center, e.dxf.radius
        box.add(c.x - r, c.y - r)
        box.add(c.x + r, c.y + r)
    elif t == "ARC":
        a0, a1 = math.radians(e.dxf.start_angle), math.radians(e.dxf.end_angle)
        arc(box, e.dxf.center.x, e.dxf.center.y, e.dxf.radius, a0, (a1 - a0) % (2 * math.pi) or 2 * math.pi)
    elif t == "LINE":
        box.add(e.dxf.start.x, e.dxf.start.y)
        box.add(e.dxf.end.x, e.dxf.end.y)
    elif t in ("SOLID", "TRACE"):
        for k in ("vtx0", "vtx1", "vtx2", "vtx3"):
            if e.dxf.hasattr(k):
                v = e.dxf.get(k)
                box.add(v.x, v.y)
    elif t == "POINT":
        box.add(e.dxf.location.x, e.dxf.location.y)
    elif t == "HATCH":
        for path in e.paths:
            if hasattr(path, "vertices"):  # a polyline loop
                polyline(box, [(v[0], v[1], 0.0, 0.0, v[-1] if len(v) > 2 else 0.0) for v in path.vertices], True)
                continue
            for edge in path.edges:
                kind = type(edge).__name__
                if kind == "LineEdge":
                    box.add(edge.start[0], edge.start[1])
                    box.add(edge.end[0], edge.end[1])
                elif kind == "ArcEdge":
                    a0, a1 = edge.start_angle, edge.end_angle
                    if not edge.ccw:  # a clockwise edge is written with its angles negated
                        a0, a1 = 360.0 - a1, 360.0 - a0
                    a0, a1 = math.radians(a0), math.radians(a1)
                    arc(box, edge.center[0], edge.center[1], edge.radius, a0,
                        (a1 - a0) % (2 * math.pi) or 2 * math.pi)
                else:
                    raise ValueError("hatch edge " + kind)
    else:
        raise ValueError("entity " + t)


def measured(box, e):
    """A planar entity's points are in its own coordinate system: a mirrored block reference's
    copies have theirs turned over (extrusion down), so their box is taken back to the world's."""
    ex = e.dxf.get("extrusion", None) if e.dxftype() not in ("LINE", "POINT") else None
    if ex is None or (abs(ex[0]) < 1e-12 and abs(ex[1]) < 1e-12 and ex[2] > 0):
        entity(box, e)
        return
    own = Box()
    entity(own, e)
    if own.x0 > own.x1:
        return
    ocs = e.ocs()
    for x, y in ((own.x0, own.y0), (own.x0, own.y1), (own.x1, own.y0), (own.x1, own.y1)):
        w = ocs.to_wcs((x, y, 0.0))
        box.add(w[0], w[1])


def main():
    doc = ezdxf.readfile(sys.argv[1])
    box = Box()
    for e in recursive_decompose(doc.modelspace()):
        measured(box, e)
    hdr = doc.header
    out = {"drawn": [box.x0, box.y0, box.x1, box.y1] if box.x0 <= box.x1 else []}
    if "$EXTMIN" in hdr and "$EXTMAX" in hdr:
        lo, hi = hdr["$EXTMIN"], hdr["$EXTMAX"]
        out["header"] = [lo[0], lo[1], hi[0], hi[1]]
    print(json.dumps(out))


main()
