#!/usr/bin/env python3
"""Draws the tray icon (32x32, 16 colours) and the two 16x16 menu images.

The pictures are simple shapes drawn in code so that they can be changed and
made again: python3 scripts/make-images.py
"""
import os
import struct

OUT = os.path.join(os.path.dirname(__file__), "..", "host", "windows", "res")

# The standard 16-colour palette, as (r, g, b).
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
NAVY, WHITE, YELLOW = 4, 15, 11


def bubble(size, x, y):
    """True inside a speech bubble with a tail at the lower left."""
    s = size / 32
    inside_body = (x - 16 * s) ** 2 / (14 * s) ** 2 + (y - 13 * s) ** 2 / (10 * s) ** 2 <= 1
    inside_tail = 6 * s <= x <= 12 * s and 20 * s <= y <= 29 * s and x - 6 * s >= (y - 20 * s) * 0.6
    return inside_body or inside_tail


def letter_t(x, y):
    return (9 <= x <= 22 and 7 <= y <= 9) or (14 <= x <= 17 and 7 <= y <= 19)


def tray_icon():
    width = height = 32
    pixels = [[None] * width for _ in range(height)]  # None = transparent
    for y in range(height):
        for x in range(width):
            if bubble(32, x + 0.5, y + 0.5):
                pixels[y][x] = WHITE if letter_t(x, y) else NAVY
    # 4-bit colour rows, then the 1-bit AND mask; both bottom-up, rows padded to 4 bytes.
    xor = b""
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(0, width, 2):
            hi = pixels[y][x] or 0
            lo = pixels[y][x + 1] or 0
            row.append((hi << 4) | lo)
        xor += bytes(row)
    mask = b""
    for y in reversed(range(height)):
        bits = 0
        for x in range(width):
            bits = (bits << 1) | (1 if pixels[y][x] is None else 0)
        mask += bits.to_bytes(4, "big")
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    image = header + palette + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", width, height, 16, 0, 1,
                                                            4, len(image), 6 + 16)
    return directory + image


def menu_bitmap(shape):
    """A 16x16 32-bit bitmap with alpha: transparent outside the shape."""
    rows = []
    for y in reversed(range(16)):
        row = b""
        for x in range(16):
            colour = shape(x, y)
            if colour is None:
                row += b"\0\0\0\0"
            else:
                r, g, b = colour
                row += struct.pack("<BBBB", b, g, r, 255)
        rows.append(row)
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return file_header + info + pixels


def title_image(x, y):
    if bubble(16, x + 0.5, y + 0.5):
        return PALETTE[WHITE] if (4 <= x <= 11 and y == 3) or (7 <= x <= 8 and 3 <= y <= 9) else PALETTE[NAVY]
    return None


def shut_down_image(x, y):
    dx, dy = x - 7.5, y - 8.5
    ring = 16 <= dx * dx + dy * dy <= 36 and not (abs(dx) < 2 and dy < 0)
    stem = 7 <= x <= 8 and 1 <= y <= 8
    return (200, 0, 0) if ring or stem else None


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "TarvikSrv.ico"), "wb") as f:
        f.write(tray_icon())
    with open(os.path.join(OUT, "Title.bmp"), "wb") as f:
        f.write(menu_bitmap(title_image))
    with open(os.path.join(OUT, "ShutDown.bmp"), "wb") as f:
        f.write(menu_bitmap(shut_down_image))


if __name__ == "__main__":
    main()
