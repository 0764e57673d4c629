# Reads a DXF file with ezdxf, explodes every block reference of the model space (arrays copy
# by copy, nested blocks too) and prints one line per drawn entity, sorted: its type, layer and
# geometry rounded to 1e-4 drawing units (a dot, two half circles, by its centre and size). Two
# drawings that print the same draw the same.
# With --dxf OUT it writes those entities into a drawing of their own instead (in its model space,
# no blocks), for readers that place a reference inside a block only by quarter turns (KLayout
# 0.28's DXF reader).
# usage: dxf_expand.py [--dxf OUT.dxf] IN.dxf
import sys

import ezdxf


def r(v):
    return "%.4f" % (round(v, 4) + 0.0)


def pt(p):
    return r(p[0]) + "," + r(p[1])


def disc(t, pts, closed, width):
    """A closed polyline of two half circles (a dot) by its centre and size, however turned."""
    if not closed or len(pts) != 2 or abs(abs(pts[0][2]) - 1) > 1e-9 or abs(pts[1][2] - pts[0][2]) > 1e-9:
        return None
    (x1, y1, _), (x2, y2, _) = pts
    d = ((x1 - x2) ** 2 + (y1 - y2) ** 2) ** 0.5
    return "%s disc %s d%s w%s" % (t, pt(((x1 + x2) / 2, (y1 + y2) / 2)), r(d), r(width))


def describe(e):
    t = e.dxftype()
    if t == "LWPOLYLINE":
        d = disc(t, [(p[0], p[1], p[4]) for p in e.get_points("xyseb")], e.closed, e.dxf.const_width)
        if d:
            return d
        pts = ["%s:%s:%s:%s" % (pt(p), r(p[2]), r(p[3]), r(p[4])) for p in e.get_points("xyseb")]
        return "%s w%s c%d %s" % (t, r(e.dxf.const_width), int(e.closed), " ".join(pts))
    if t == "POLYLINE":
        d = disc(t, [(v.dxf.location[0], v.dxf.location[1], v.dxf.bulge) for v in e.vertices], e.is_closed,
                 e.dxf.default_start_width)
        if d:
            return d
        pts = ["%s:%s:%s:%s" % (pt(v.dxf.location), r(v.dxf.start_width), r(v.dxf.end_width), r(v.dxf.bulge))
               for v in e.vertices]
        return "%s w%s:%s c%d %s" % (t, r(e.dxf.default_start_width), r(e.dxf.default_end_width),
                                     int(e.is_closed), " ".join(pts))
    if t == "CIRCLE":
        return "%s %s r%s" % (t, pt(e.dxf.center), r(e.dxf.radius))
    if t == "ARC":
        return "%s %s r%s %s %s" % (t, pt(e.dxf.center), r(e.dxf.radius), r(e.dxf.start_angle % 360),
                                   r(e.dxf.end_angle % 360))
    if t == "LINE":
        return "%s %s %s" % (t, pt(e.dxf.start), pt(e.dxf.end))
    if t in ("SOLID", "TRACE"):
        return "%s %s" % (t, " ".join(pt(e.dxf.get("vtx%d" % i)) for i in range(4)))
    if t == "HATCH":
        paths = []
        for p in e.paths:
            if hasattr(p, "vertices"):
                paths.append(" ".join(pt(v) for v in p.vertices))
            else:
                paths.append(" ".join(type(x).__name__ for x in p.edges))
        return "%s %s" % (t, " | ".join(paths))
    return t


def expand(entity, drawn):
    """drawn(e) for every entity that entity draws."""
    if entity.dxftype() != "INSERT":
        drawn(entity)
        return
    inserts = entity.multi_insert() if entity.mcount > 1 else [entity]
    for ins in inserts:
        for sub in ins.virtual_entities():
            expand(sub, drawn)


def main():
    args = sys.argv[1:]
    if args[0] == "--dxf":
        doc = ezdxf.readfile(args[2])
        flat = ezdxf.new(doc.dxfversion)
        # The drawing's own unit, or none (a new drawing would say metres).
        flat.header["$INSUNITS"] = doc.header.get("$INSUNITS", 0)
        out = flat.modelspace()
        for e in doc.modelspace():
            expand(e, out.add_foreign_entity)
        flat.saveas(args[1])
        return
    doc = ezdxf.readfile(args[0])
    lines = []
    for e in doc.modelspace():
        expand(e, lambda d: lines.append(d.dxf.layer + " " + describe(d)))
    lines.sort()
    print("\n".join(lines))


main()
