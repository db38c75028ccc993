#!/usr/bin/python3
"""Draws the icon of tabvane (two sheets side by side, one changed cell): the
window icon resources/icon.ico and the desktop icons
resources/icons/hicolor/NxN/apps/tabvane.png."""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 64)
PNG_SIZES = (16, 24, 32, 48, 64, 128, 256)
SAMPLES = 4  # supersampling per axis, for smooth edges

FRAME = (0x2F, 0x3E, 0x4F)
LEFT_HEAD = (0x3A, 0x6E, 0xA5)
RIGHT_HEAD = (0x2E, 0x8B, 0x57)
PAPER = (0xFF, 0xFF, 0xFF)
GRID = (0xB8, 0xC2, 0xCC)
CHANGED = (0xB0, 0x9E, 0xB9)  # the change fill of the result workbook


def sheet(x0, x1, head, changed_row):
    """The shapes of one sheet, back to front: (x0, y0, x1, y1, colour) in unit coordinates."""
    y0, y1 = 0.12, 0.88
    rows = [0.30, 0.445, 0.59, 0.735]
    shapes = [(x0, y0, x1, y1, FRAME), (x0 + 0.04, y0 + 0.04, x1 - 0.04, y1 - 0.04, PAPER),
              (x0 + 0.04, y0 + 0.04, x1 - 0.04, rows[0], head)]
    if changed_row is not None:
        top = rows[changed_row]
        bottom = rows[changed_row + 1] if changed_row + 1 < len(rows) else y1 - 0.04
        shapes.append((x0 + 0.04, top, x1 - 0.04, bottom, CHANGED))
    for r in rows[1:]:
        shapes.append((x0 + 0.04, r - 0.015, x1 - 0.04, r + 0.015, GRID))
    middle = (x0 + x1) / 2
    shapes.append((middle - 0.015, rows[0], middle + 0.015, y1 - 0.04, GRID))
    return shapes


SHAPES = sheet(0.03, 0.48, LEFT_HEAD, None) + sheet(0.52, 0.97, RIGHT_HEAD, 1)


def colour_at(x, y):
    """The colour of the topmost shape at (x, y), or None outside every shape."""
    found = None
    for x0, y0, x1, y1, colour in SHAPES:
        if x0 <= x < x1 and y0 <= y < y1:
            found = colour
    return found


def render(size):
    """BGRA rows of the icon at `size` pixels, top row first."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                row += bytes((b // a, g // a, r // a, 255 * a // n))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def dib(size):
    """One icon image: BITMAPINFOHEADER, 32-bit pixels bottom-up, an empty AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(reversed(render(size)))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def ico(sizes):
    images = [dib(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def png(size):
    """One PNG image (8-bit RGBA, no interlace) of the icon at `size` pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b""
    for row in render(size):
        rgba = bytearray(row)
        rgba[0::4], rgba[2::4] = row[2::4], row[0::4]  # BGRA -> RGBA
        raw += b"\0" + bytes(rgba)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    resources = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources"
    (resources / "icon.ico").write_bytes(ico(SIZES))
    print(resources / "icon.ico")
    for size in PNG_SIZES:
        target = resources / "icons" / "hicolor" / ("%dx%d" % (size, size)) / "apps" / "tabvane.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(png(size))
        print(target)


if __name__ == "__main__":
    main()
