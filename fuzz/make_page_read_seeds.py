#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_page_read: small PNGs that reach every
branch of the header read and the row reader (each colour type and depth
the reader takes, palettes that turn into gray, pHYs, IDAT split into many
chunks, all five filters, and files it refuses or that end early)."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "page_read")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, ctype, rows, extra=b"", interlace=0, idat_piece=0, level=6):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, interlace)
    data = zlib.compress(rows, level)
    piece = idat_piece or len(data)
    idats = b"".join(chunk(b"IDAT", data[i:i + piece]) for i in range(0, len(data), piece))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + idats + chunk(b"IEND", b"")


def rows(width_bytes, height, filters=(0,)):
    out = bytearray()
    for r in range(height):
        out.append(filters[r % len(filters)])
        out.extend((r * 31 + c * 7) & 0xFF for c in range(width_bytes))
    return bytes(out)


BW = chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255]))
WB = chunk(b"PLTE", bytes([255, 255, 255, 0, 0, 0]))
PLTE16 = chunk(b"PLTE", bytes(range(48)))
PHYS = chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
ALL = (0, 1, 2, 3, 4)

SEEDS = {
    "gray1_bw_palette.png": png(16, 4, 1, 3, rows(2, 4), BW + PHYS),
    "gray1_wb_palette.png": png(16, 4, 1, 3, rows(2, 4), WB),
    "gray4.png": png(8, 4, 4, 0, rows(4, 4, ALL)),
    "gray8_filters.png": png(9, 10, 8, 0, rows(9, 10, ALL)),
    "rgb8_filters.png": png(5, 10, 8, 2, rows(15, 10, ALL), PHYS),
    "rgba8.png": png(4, 5, 8, 6, rows(16, 5, ALL)),
    "graya8.png": png(4, 5, 8, 4, rows(8, 5, ALL)),
    "palette4.png": png(8, 3, 4, 3, rows(4, 3), PLTE16),
    "palette8_split_idat.png": png(20, 20, 8, 3, rows(20, 20, ALL), PLTE16, idat_piece=7),
    "rgb4.png": png(3, 2, 4, 2, rows(5, 2)),
    "stored_blocks.png": png(40, 40, 8, 0, rows(40, 40, ALL), level=0),
    "interlaced.png": png(4, 4, 8, 0, rows(4, 4), interlace=1),
    "depth16.png": png(2, 2, 16, 0, rows(4, 2)),
    "truncated_idat.png": png(30, 30, 8, 2, rows(90, 30, ALL))[:-60],
    "bad_filter.png": png(3, 2, 8, 0, bytes([0, 1, 2, 3, 5, 4, 5, 6])),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
