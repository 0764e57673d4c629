# Reads a DXF file with ezdxf and prints what the Gerber-side tests look at, as JSON:
# the INSERTs whose block does not exist, every block name, the layers of the INSERTs in
# the model space, the drawing limits, the header's extents where it has them, the vertex
# count of all polylines, and with --extents the box of what the model space draws (every
# array copy placed: small drawings only).
import json
import sys

import ezdxf
from ezdxf import bbox


def main():
    doc = ezdxf.readfile(sys.argv[1])
    blocks = [b.name for b in doc.blocks if not b.name.startswith("*")]
    missing = []
    insert_layers = []
    inserts = 0
    for layout in [doc.modelspace()] + [b for b in doc.blocks]:
        for e in layout.query("INSERT"):
            inserts += 1
            if doc.blocks.get(e.dxf.name) is None:
                missing.append(e.dxf.name)
    for e in doc.modelspace().query("INSERT"):
        insert_layers.append(e.dxf.layer)
    vertices = 0
    for e in doc.modelspace().query("LWPOLYLINE POLYLINE"):
        vertices += len(e) if e.dxftype() == "LWPOLYLINE" else len(list(e.vertices))
    hdr = doc.header
    lim = {k: list(hdr.get(k, (0, 0)))[:2] for k in ("$LIMMIN", "$LIMMAX")}
    ext = {k: list(hdr.get(k))[:2] for k in ("$EXTMIN", "$EXTMAX") if k in hdr}
    drawn = []
    if "--extents" in sys.argv[2:]:
        box = bbox.extents(doc.modelspace())
        drawn = [list(box.extmin)[:2], list(box.extmax)[:2]] if box.has_data else []
    print(json.dumps({"missing": missing, "blocks": blocks, "inserts": inserts,
                      "insert_layers": sorted(set(insert_layers)), "limits": lim, "header_extents": ext, "vertices": vertices,
                      "extents": drawn}))


main()
