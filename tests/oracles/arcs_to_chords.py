#!/usr/bin/python3
# The same RS-274X image with every circular arc (G02/G03, single- or
# multi-quadrant, in regions and out) drawn as fine G01 chords, for readers that
# draw arcs coarsely (KLayout 0.28 gives a full circle about 32 chords whatever
# its settings). The output is absolute, leading zeros omitted, 6 decimals, in
# the file's own unit; parameter blocks other than the format pass unchanged.
# A file that says neither G74 nor G75 is single-quadrant.
#
# usage: arcs_to_chords.py IN.gbr OUT.gbr [--sag UM]   (chord sag, default 0.25 um)
import math
import re
import sys

DECIMALS = 6
WORD = re.compile(r"([A-Z])([+-]?[0-9.]*)")


class Format:
    def __init__(self):
        self.trailing = False  # T: trailing zeros omitted
        self.incremental = False
        self.digits = {"X": (2, 4), "Y": (2, 4)}

    def read(self, text):
        """A %FS...% command (without the FS)."""
        self.trailing = "T" in text[:2]
        self.incremental = "I" in text[:3]
        for axis in "XY":
            m = re.search(axis + r"(\d)(\d)", text)
            if m:
                self.digits[axis] = (int(m.group(1)), int(m.group(2)))

    def value(self, axis, text):
        """A coordinate word's number in the file unit."""
        whole, dec = self.digits["Y" if axis in "YJ" else "X"]
        if "." in text:
            return float(text)
        sign = -1.0 if text.startswith("-") else 1.0
        digits = text.lstrip("+-")
        if self.trailing:
            digits = digits.ljust(whole + dec, "0")
        return sign * int(digits or "0") / 10.0 ** dec

    def statement(self):
        whole = max(self.digits["X"][0], self.digits["Y"][0], 2)
        return "FSLAX%d%dY%d%d" % (whole, DECIMALS, whole, DECIMALS)


def number(v):
    return str(int(round(v * 10 ** DECIMALS)))


class Image:
    def __init__(self, sag_um):
        self.fmt = Format()
        self.sag_um = sag_um
        self.um_per_unit = 25400.0
        self.x = self.y = 0.0
        self.mode = 1          # 1 linear, 2 clockwise, 3 counter-clockwise
        self.multi = False     # G75 seen last
        self.op = 2            # the last D01/D02/D03
        self.linear_said = False
        self.out = []

    def parameter(self, body):
        commands = body.split("*")
        for i, c in enumerate(commands):
            if c.startswith("FS"):
                self.fmt.read(c[2:])
                commands[i] = self.fmt.statement()
            elif c.startswith("MOMM"):
                self.um_per_unit = 1000.0
            elif c.startswith("MOIN"):
                self.um_per_unit = 25400.0
        self.out.append("%" + "*".join(commands) + "%\n")

    def block(self, text):
        text = text.strip()
        if not text:
            return
        if text.startswith("G04") or text.startswith("G4 ") or text == "G4":
            self.out.append(text + "*\n")
            return
        words = WORD.findall(text)
        coords = {}
        kept = []
        op = None
        for letter, num in words:
            if letter == "G":
                g = int(float(num or "0"))
                if g in (1, 2, 3):
                    self.mode = g
                elif g == 74:
                    self.multi = False
                elif g == 75:
                    self.multi = True
                elif g == 70:
                    self.um_per_unit = 25400.0
                    kept.append("G70")
                elif g == 71:
                    self.um_per_unit = 1000.0
                    kept.append("G71")
                elif g == 91:
                    self.fmt.incremental = True
                elif g == 90:
                    self.fmt.incremental = False
                elif g in (36, 37, 54, 55):
                    kept.append("G%02d" % g)
                # other G codes (G10-G12, G60...) draw nothing here
            elif letter in "XYIJ":
                coords[letter] = self.fmt.value(letter, num)
            elif letter == "D":
                d = int(num)
                if d in (1, 2, 3):
                    op = d
                else:
                    kept.append("D%d" % d)
            elif letter == "M":
                kept.append("M%02d" % int(num))
            # N sequence numbers are dropped
        if "X" in coords or "Y" in coords:
            if op is None:
                op = self.op
        if op is not None:
            self.op = op
        prefix = "".join(kept)
        if op is None:
            if prefix:
                self.out.append(prefix + "*\n")
            return
        nx, ny = self.x, self.y
        if self.fmt.incremental:
            nx += coords.get("X", 0.0)
            ny += coords.get("Y", 0.0)
        else:
            nx = coords.get("X", nx)
            ny = coords.get("Y", ny)
        if op == 1 and self.mode in (2, 3):
            points = self.arc(nx, ny, coords.get("I", 0.0), coords.get("J", 0.0))
        else:
            points = [(nx, ny)]
        if prefix:
            self.out.append(prefix + "*\n")
        if not self.linear_said:
            self.out.append("G01*\n")
            self.linear_said = True
        for px, py in points:
            self.out.append("X%sY%sD%02d*\n" % (number(px), number(py), op))
        self.x, self.y = nx, ny

    def arc(self, ex, ey, i, j):
        sx, sy = self.x, self.y
        clockwise = self.mode == 2
        if self.multi:
            cx, cy = sx + i, sy + j
            sweep = self.sweep(cx, cy, ex, ey, clockwise, full_if_closed=True)
        else:
            # Unsigned offsets: the centre of the four whose arc is at most a
            # quarter and whose end lies best on the circle.
            best = None
            for si in (1, -1):
                for sj in (1, -1):
                    cx, cy = sx + si * abs(i), sy + sj * abs(j)
                    s = self.sweep(cx, cy, ex, ey, clockwise, full_if_closed=False)
                    if s > math.pi / 2 + 1e-6:
                        continue
                    miss = abs(math.hypot(ex - cx, ey - cy) - math.hypot(sx - cx, sy - cy))
                    if best is None or miss < best[0]:
                        best = (miss, cx, cy, s)
            if best is None:
                return [(ex, ey)]
            _, cx, cy, sweep = best
        r0 = math.hypot(sx - cx, sy - cy)
        r1 = math.hypot(ex - cx, ey - cy)
        if r0 == 0 or sweep == 0:
            return [(ex, ey)]
        sag = self.sag_um / self.um_per_unit
        step = 2.0 * math.acos(max(-1.0, 1.0 - sag / max(r0, r1))) if sag < max(r0, r1) else math.pi / 2
        n = max(1, int(math.ceil(sweep / max(step, 1e-9))))
        a0 = math.atan2(sy - cy, sx - cx)
        sign = -1.0 if clockwise else 1.0
        points = []
        for k in range(1, n):
            t = k / n
            a = a0 + sign * sweep * t
            r = r0 + (r1 - r0) * t
            points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        points.append((ex, ey))
        return points

    def sweep(self, cx, cy, ex, ey, clockwise, full_if_closed):
        """The angle from the current point to (ex, ey) around (cx, cy) in the arc's sense."""
        a0 = math.atan2(self.y - cy, self.x - cx)
        a1 = math.atan2(ey - cy, ex - cx)
        s = ((a0 - a1) if clockwise else (a1 - a0)) % (2.0 * math.pi)
        if s < 1e-12 and full_if_closed:
            s = 2.0 * math.pi
        return s


def convert(text, sag_um):
    image = Image(sag_um)
    k, n = 0, len(text)
    while k < n:
        c = text[k]
        if c == "%":
            end = text.find("%", k + 1)
            end = n if end < 0 else end
            image.parameter(text[k + 1:end].replace("\r", "").replace("\n", ""))
            k = end + 1
        elif c.isspace():
            k += 1
        else:
            end = text.find("*", k)
            end = n if end < 0 else end
            block = text[k:end]
            if not block.lstrip().startswith("G04"):
                block = "".join(block.split())
            image.block(block)
            k = end + 1
    return "".join(image.out)


def main(argv):
    sag = 0.25
    if "--sag" in argv:
        at = argv.index("--sag")
        sag = float(argv[at + 1])
        del argv[at:at + 2]
    if len(argv) != 2:
        print("usage: arcs_to_chords.py IN.gbr OUT.gbr [--sag UM]", file=sys.stderr)
        return 2
    with open(argv[0], "r", errors="replace") as f:
        text = f.read().replace("\0", "")
    with open(argv[1], "w") as f:
        f.write(convert(text, sag))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
