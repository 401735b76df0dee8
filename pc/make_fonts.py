#!/usr/bin/env python3
"""Writes the character generator's three fonts as C++ tables, from Debian's console fonts.

    make_fonts.py OUT.cpp FONT8x8.psf.gz FONT8x14.psf.gz FONT8x16.psf.gz

Each font is a PSF (version 1) file with a Unicode table; every cell of code page 437 takes the
glyph the font gives its character, looked up through that table. Where a font has none, the
glyph drawn below stands in, and the table says so beside it. A character that neither has
stops the build: every one of the 256 cells is accounted for.

The fonts, as `make deps` installs them:
- 8 x 8 and 8 x 14: Uni2-VGA8 and Uni2-VGA14, package console-setup-linux (console-setup's
  fonts, made from the BDF fonts of its source; its copyright.fonts says "All console fonts are
  public domain by nature").
- 8 x 16: default8x16, package console-data (the Linux console tools' data, GPL 2); its fonts
  README says of it that it "is from my hardware" (Andries Brouwer's).
"""

import gzip
import os
import sys

# Code page 437 in Unicode: the graphic characters of cells 00h-1Fh and 7Fh as the PC shows them
# (00h shows nothing), then what Python's own codec gives.
CONTROLS = "\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CP437 = [ord(CONTROLS[i]) if i < 32 else 0x2302 if i == 0x7F else ord(bytes([i]).decode("cp437"))
         for i in range(256)]
# Other code points the fonts may file the same shape under.
ALTERNATES = {0x25BA: [0x25B6], 0x25C4: [0x25C0]}

# Glyphs the fonts lack, drawn for this kit in their style: strokes two dots wide, the same
# heights as their neighbours ("=" and "n" and "P").
DRAWN = {
    14: {
        0x9E: ["........", "........", "####....", "##.##...", "##.##.#.", "####.###", "##....#.",
               "##....#.", "##....#.", "##.....#", "##......", "........", "........", "........"],
        0xA9: ["........", "........", "........", "........", "........", "........", "........",
               "#######.", "##......", "##......", "##......", "........", "........", "........"],
        0xEC: ["........", "........", "........", "........", "........", ".##..##.", "##.##.##",
               "##.##.##", ".##..##.", "........", "........", "........", "........", "........"],
        0xEF: ["........", "........", "........", "........", "..###...", ".##.##..", "##...##.",
               "##...##.", "##...##.", "##...##.", "##...##.", "........", "........", "........"],
        0xF0: ["........", "........", "........", "........", ".######.", "........", "........",
               ".######.", "........", "........", ".######.", "........", "........", "........"],
        0xFC: ["........", "##.##...", ".##.##..", ".##.##..", ".##.##..", "........", "........",
               "........", "........", "........", "........", "........", "........", "........"],
    },
    8: {
        0x9E: ["###.....", "##.#....", "##.#.#..", "###.###.", "##...#..", "##...#.#", "##....#.",
               "........"],
        0xA9: ["........", "........", "........", "#######.", "##......", "##......", "........",
               "........"],
        0xEC: ["........", "........", ".##..##.", "##.##.##", "##.##.##", ".##..##.", "........",
               "........"],
        0xEF: ["........", "..###...", ".##.##..", "##...##.", "##...##.", "##...##.", "##...##.",
               "........"],
        0xF0: ["........", ".######.", "........", ".######.", "........", ".######.", "........",
               "........"],
    },
}


def read_psf(path):
    data = gzip.open(path).read()
    if data[0:2] != b"\x36\x04":
        sys.exit(f"{path}: not a PSF 1 font")
    mode, height = data[2], data[3]
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    if not mode & 2:
        sys.exit(f"{path}: the font has no Unicode table")
    table = data[4 + count * height:]
    by_code_point = {}
    glyph, i = 0, 0
    in_sequence = False
    while i + 1 < len(table) and glyph < count:
        value = table[i] | table[i + 1] << 8
        i += 2
        if value == 0xFFFF:
            glyph += 1
            in_sequence = False
        elif value == 0xFFFE:
            in_sequence = True  # combining sequences name no single character
        elif not in_sequence:
            by_code_point.setdefault(value, glyph)
    return height, glyphs, by_code_point


def cells_of(path):
    height, glyphs, by_code_point = read_psf(path)
    drawn = DRAWN.get(height, {})
    cells, notes = [], []
    for cell, code_point in enumerate(CP437):
        found = next((by_code_point[c] for c in [code_point] + ALTERNATES.get(code_point, [])
                      if c in by_code_point), None)
        if cell == 0:
            cells.append(bytes(height))
        elif found is not None:
            cells.append(glyphs[found])
        elif cell in drawn:
            rows = drawn[cell]
            cells.append(bytes(int(r.replace("#", "1").replace(".", "0"), 2) for r in rows))
            notes.append(f"{cell:02X}h {chr(code_point)}")
        else:
            sys.exit(f"{path}: no glyph for cell {cell:02X}h (U+{code_point:04X})")
    return height, cells, notes


def main():
    out, paths = sys.argv[1], sys.argv[2:]
    lines = ["// Written by pc/make_fonts.py from Debian's console fonts; see pc/font.h.",
             '#include "pc/font.h"', "", "namespace pc {", ""]
    for path in paths:
        height, cells, notes = cells_of(path)
        name = path.rsplit("/", 1)[-1]
        lines.append(f"// {name}; drawn for the kit: {', '.join(notes) if notes else 'none'}.")
        lines.append(f"const std::array<std::uint8_t, 256 * {height}> kFont8x{height} = {{")
        for cell, glyph in enumerate(cells):
            lines.append("    " + ", ".join(f"0x{b:02X}" for b in glyph) + f",  // {cell:02X}h")
        lines.extend(["};", ""])
    lines.append("}  // namespace pc")
    with open(out + ".part", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
