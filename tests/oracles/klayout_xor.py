# Geometric comparison in KLayout's batch mode: each side read and merged into
# polygons; the result is the area of their XOR over the area of their union
# (0 for equal geometry).
#
# usage: klayout -b -r klayout_xor.py -rd a=FILE -rd b=FILE [-rd NAME=VALUE ...]
#   a, b             an RS-274X file, or a DXF file (by its extension .dxf)
#   dxf_unit=in|mm|um  the DXF drawing unit; without it the engine's header
#                    comment "DXF Unit: ..." decides, and a given unit that
#                    contradicts that comment is an error
#   circle_points=N  points per full circle (Gerber flashes, DXF arcs); 256
#   circle_accuracy=U  largest chord deviation of DXF arcs in um; 0 is off
#   polyline_mode=N  KLayout's DXF polyline mode (2: closed ones are areas); 2
#   b_layers=A,B     only these DXF layers of b
#   tol=U            also "ratio_tol": the XOR opened by U um first, which
#                    drops slivers narrower than 2U
#   json_out=FILE    the JSON also into FILE (KLayout prints reader warnings
#                    ahead of it on the standard output)
# exit: 0, or 2 when a side cannot be read.
#
# KLayout 0.28's Gerber reader draws G02/G03 with about 32 chords per circle
# whatever circle_points says: give it arcs_to_chords.py's output for arc-heavy files.
import json
import os
import shutil
import sys
import tempfile

import pya

DBU = 0.001  # um
UM_PER = {"in": 25400.0, "inch": 25400.0, "mm": 1000.0, "um": 1.0}
# The unit names the engine writes into its "999 / DXF Unit: NAME" comment.
COMMENT_UM = {"INCH": 25400.0, "MIL": 25.4, "MM": 1000.0, "CM": 10000.0, "UM": 1.0}


def param(name, default=None):
    """A -rd NAME=VALUE option; KLayout makes each one a global of the script."""
    return globals().get(name, default)


def comment_unit(path):
    """um per drawing unit from the engine's header comment, or None."""
    with open(path, "r", errors="replace") as f:
        prev = None
        for n, line in enumerate(f):
            text = line.strip()
            if prev == "999" and text.startswith("DXF Unit:"):
                return COMMENT_UM.get(text[len("DXF Unit:"):].strip())
            if text == "ENTITIES" or n > 20000:
                return None
            prev = text
    return None


def dxf_unit_um(path):
    given = param("dxf_unit")
    declared = comment_unit(path)
    if given is None or given == "auto":
        if declared is None:
            raise RuntimeError("%s: no 'DXF Unit:' comment; pass -rd dxf_unit=in|mm|um" % path)
        return declared
    if given not in UM_PER:
        raise RuntimeError("bad dxf_unit %r" % given)
    if declared is not None and abs(declared - UM_PER[given]) > 1e-6 * declared:
        raise RuntimeError("%s: dxf_unit=%s contradicts the file's comment (%g um per unit)" % (path, given, declared))
    return UM_PER[given]


def read_gerber(layout, path):
    # KLayout takes Gerber files only through a PCB project file, and joins even
    # an absolute file name onto the project's folder: a link beside it serves.
    tmp = tempfile.mkdtemp(prefix="vantrel-kl-")
    try:
        os.symlink(os.path.abspath(path), os.path.join(tmp, "in.gbr"))
        project = os.path.join(tmp, "in.pcb")
        with open(project, "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\n<pcb-project>\n'
                    "<free-layer-mapping>true</free-layer-mapping>\n"
                    "<layout-layers><layout-layer>1/0</layout-layer></layout-layers>\n"
                    "<free-files><free-file><filename>in.gbr</filename>"
                    "<layout-layers><index>0</index></layout-layers></free-file></free-files>\n"
                    "<num-circle-points>%d</num-circle-points>\n<merge-flag>false</merge-flag>\n"
                    "<dbu>%g</dbu>\n<cell-name>PCB</cell-name>\n</pcb-project>\n"
                    % (int(param("circle_points", "256")), DBU))
        layout.read(project)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def read_dxf(layout, path):
    um = dxf_unit_um(path)
    o = pya.LoadLayoutOptions()
    o.dxf_unit = um
    o.dxf_dbu = DBU
    o.dxf_polyline_mode = int(param("polyline_mode", "2"))
    o.dxf_circle_points = int(param("circle_points", "256"))
    accuracy = float(param("circle_accuracy", "0"))
    if accuracy > 0:
        o.dxf_circle_accuracy = accuracy / um  # in drawing units
    o.dxf_render_texts_as_polygons = False
    o.dxf_keep_layer_names = True
    o.dxf_select_all_layers()
    layout.read(path, o)
    return um


def side(tag):
    path = param(tag)
    if not path:
        raise RuntimeError("missing -rd %s=FILE" % tag)
    layout = pya.Layout()
    layout.dbu = DBU
    info = {"file": path}
    if path.lower().endswith(".dxf"):
        info["dxf_unit_um"] = read_dxf(layout, path)
    else:
        read_gerber(layout, path)
    wanted = param(tag + "_layers")
    wanted = set(wanted.split(",")) if wanted else None
    region = pya.Region()
    for li in layout.layer_indexes():
        if wanted is not None and layout.get_info(li).name not in wanted:
            continue
        for top in layout.top_cells():
            region.insert(top.begin_shapes_rec(li))
    info["layers"] = sorted(str(layout.get_info(li)) for li in layout.layer_indexes())
    return region.merged(), info


def emit(obj):
    text = json.dumps(obj, indent=1)
    print(text)
    out = param("json_out")
    if out:
        with open(out, "w") as f:
            f.write(text + "\n")


def main():
    try:
        a, info_a = side("a")
        b, info_b = side("b")
        error = None
    except Exception as e:  # a reader's failure is the answer, as JSON
        error = str(e)
    # KLayout 0.28 makes a sys.exit() inside an except block exit 0: leave it first.
    if error is not None:
        emit({"error": error})
        sys.exit(2)
    xor = a ^ b
    area_a, area_b, both = a.area() * DBU * DBU, b.area() * DBU * DBU, (a & b).area() * DBU * DBU
    union = area_a + area_b - both
    info_a["area_um2"], info_b["area_um2"] = area_a, area_b
    out = {"a": info_a, "b": info_b, "xor_area_um2": xor.area() * DBU * DBU, "union_area_um2": union}
    out["ratio"] = out["xor_area_um2"] / union if union > 0 else 0.0
    tol = float(param("tol", "0"))
    if tol > 0:
        d = int(round(tol / DBU))
        opened = xor.sized(-d).sized(d).area() * DBU * DBU
        out["tol_um"] = tol
        out["xor_area_tol_um2"] = opened
        out["ratio_tol"] = opened / union if union > 0 else 0.0
    emit(out)


main()
