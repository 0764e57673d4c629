#!/usr/bin/python3
# Reads a DXF file with ezdxf, runs its auditor and prints a JSON summary: the
# version, whether the plain reader failed and recover mode was needed, the
# auditor's errors and fixes, the layer table, the entities by type and the
# header's unit variables as ezdxf reads them (null where the header has none).
#
# usage: dxf_audit.py FILE.dxf [--strict]
# exit:  0 read; 2 unreadable even by recover mode; with --strict also 1 when
#        recover mode was needed or the auditor found errors (fixes pass).
#
# Debian's python3-ezdxf is seen by /usr/bin/python3 only: call it with that.
import collections
import json
import sys

import ezdxf
from ezdxf import recover


def read(path):
    """The document, its auditor and whether recover mode had to read it."""
    try:
        doc = ezdxf.readfile(path)
        return doc, doc.audit(), None
    except IOError:
        raise
    except Exception as e:  # ezdxf raises many kinds on a malformed file
        first = "%s: %s" % (type(e).__name__, e)
    doc, auditor = recover.readfile(path)
    return doc, auditor, first


def summary(path, doc, auditor, read_error):
    messages = ["%s: %s" % (getattr(m, "code", ""), getattr(m, "message", m))
                for m in list(auditor.errors) + list(auditor.fixes)]
    by_type = collections.Counter(e.dxftype() for e in doc.modelspace())
    per_layer = collections.Counter(e.dxf.layer for e in doc.modelspace() if e.dxf.hasattr("layer"))
    out = {
        "file": path,
        "dxfversion": doc.dxfversion,
        "recovered": read_error is not None,
        "audit": {"errors": len(auditor.errors), "fixes": len(auditor.fixes), "messages": messages[:20]},
        "layers": sorted(layer.dxf.name for layer in doc.layers),
        "entities": dict(sorted(by_type.items())),
        "entities_per_layer": dict(sorted(per_layer.items())),
        "blocks": sorted(b.name for b in doc.blocks if not b.name.startswith("*")),
        "units": {k: doc.header.get(k) for k in ("$MEASUREMENT", "$INSUNITS")},
    }
    if read_error is not None:
        out["read_error"] = read_error
    return out


def main(argv):
    args = [a for a in argv if a != "--strict"]
    strict = len(args) != len(argv)
    if len(args) != 1:
        print("usage: dxf_audit.py FILE.dxf [--strict]", file=sys.stderr)
        return 2
    path = args[0]
    try:
        doc, auditor, read_error = read(path)
        out = summary(path, doc, auditor, read_error)
    except Exception as e:  # unreadable: say why, as JSON too
        print(json.dumps({"file": path, "error": "%s: %s" % (type(e).__name__, e)}))
        return 2
    print(json.dumps(out, indent=1))
    if strict and (out["recovered"] or out["audit"]["errors"]):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
