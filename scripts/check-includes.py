#!/usr/bin/env python3
"""Fails on an include that points up the tree.

Each folder may include only itself and the folders its library links (see
CMakeLists.txt); tests/X follows the rule of X. Prints file:line, the include
and the rule it breaks; the exit status is 1 when there is any.
usage: scripts/check-includes.py [repository root]
"""
import os
import re
import sys

# Folder -> the folders below it that it may include (its own folder always).
BELOW = {
    "platform": [],
    "resources": ["platform"],
    "services": ["platform"],
    "stream": ["services", "platform"],
    "run": ["services", "platform", "resources"],
    "gerber": ["run", "stream", "services", "platform", "resources"],
    "dxf": ["run", "stream", "services", "platform", "resources"],
    "rewrite": ["services", "platform"],
    "tools": ["services", "platform"],
}
# Single headers a folder may include beyond its rule.
EXTRA_FILES = {
    "tools": ["gerber/apfile.h"],  # the converter writes the engine's aperture file
}
# Test folders that read further than the folder they test.
TEST_EXTRA = {
    "tests/tools": ["gerber"],  # the converter's output read back by the engine's reader
    "tests/platform": ["resources"],  # the dialog layer driven with the real progress resource
}
TOP = {"shell", "bench", "tests/e2e", "tests/shell"}  # may include anything
SOURCE_DIRS = ["platform", "resources", "services", "stream", "run", "gerber", "dxf", "rewrite",
               "tools", "shell", "bench", "tests"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def folder_of(rel):
    parts = rel.split("/")
    if parts[0] == "tests" and len(parts) > 2:
        return "tests/" + parts[1]
    return parts[0]


def rule_of(folder):
    """(folders, files) that the folder may include, or None for anything."""
    if folder in TOP:
        return None
    base = folder[len("tests/"):] if folder.startswith("tests/") else folder
    if base == "fuzz":
        base = "gerber"
    if base not in BELOW:
        return None
    allowed = {folder, base, *BELOW[base], *TEST_EXTRA.get(folder, [])}
    if folder.startswith("tests/"):
        allowed.add("tests/oracles")  # the oracle helpers serve every test folder
    return allowed, set(EXTRA_FILES.get(base, []))


def target_of(root, including, text, quoted):
    """The folder of the included file, its path from the root, or None outside the tree."""
    here = os.path.dirname(including)
    if quoted and os.path.isfile(os.path.join(root, here, text)):
        rel = os.path.normpath(os.path.join(here, text))
        return folder_of(rel), rel
    if os.path.isfile(os.path.join(root, text)) and text.split("/")[0] in SOURCE_DIRS:
        return folder_of(text), text
    if os.path.isfile(os.path.join(root, "tests", text)):
        return folder_of("tests/" + text), "tests/" + text
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    broken = 0
    for top in SOURCE_DIRS:
        for d, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                rel = os.path.relpath(os.path.join(d, name), root)
                rule = rule_of(folder_of(rel))
                if rule is None:
                    continue
                folders, extra = rule
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        t = target_of(root, rel, m.group(2), m.group(1) == '"')
                        if t is None or t[0] in folders or t[1] in extra:
                            continue
                        allowed = ", ".join(sorted(f + "/" for f in folders)) + "".join(", " + e for e in sorted(extra))
                        print(f'{rel}:{n}: #include "{m.group(2)}" reaches {t[0]}/, '
                              f'but {folder_of(rel)}/ may include only {allowed}')
                        broken += 1
    if broken:
        print(f"{broken} upward include(s); see the layers in CMakeLists.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
