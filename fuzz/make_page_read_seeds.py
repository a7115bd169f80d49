#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_page_read: small PNGs that reach every
branch of the header read and the row reader (each colour type and depth
the reader takes, 2-bit and 16-bit files that are converted, interlaced
files of several layouts, palettes that turn into gray, pHYs, IDAT split
into many chunks, all five filters, and files it refuses or that end
early)."""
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


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def interlaced(width, height, pixel_bits, filters=(0,)):
    """Adam7 pass data (rows behind filter bytes) of a patterned image; the
    filter bytes are only labels here, the bytes after them are arbitrary."""
    row_bytes = (width * pixel_bits + 7) // 8
    image = [bytes((r * 31 + c * 7) & 0xFF for c in range(row_bytes)) for r in range(height)]

    def get(row, bit, n):
        v = 0
        for k in range(n):
            v = (v << 1) | ((row[(bit + k) >> 3] >> (7 - ((bit + k) & 7))) & 1)
        return v

    out = bytearray()
    count = 0
    for x0, y0, dx, dy in ADAM7:
        pw = (width - x0 + dx - 1) // dx if width > x0 else 0
        ph = (height - y0 + dy - 1) // dy if height > y0 else 0
        if not pw or not ph:
            continue
        for y in range(ph):
            bits = 0
            value = 0
            line = bytearray()
            for x in range(pw):
                value = (value << pixel_bits) | get(image[y0 + y * dy], (x0 + x * dx) * pixel_bits, pixel_bits)
                bits += pixel_bits
                while bits >= 8:
                    bits -= 8
                    line.append((value >> bits) & 0xFF)
            if bits:
                line.append((value << (8 - bits)) & 0xFF)
            out.append(filters[count % len(filters)])
            out.extend(line)
            count += 1
    return bytes(out)


BW = chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255]))
WB = chunk(b"PLTE", bytes([255, 255, 255, 0, 0, 0]))
PLTE16 = chunk(b"PLTE", bytes(range(48)))
PLTE4 = chunk(b"PLTE", bytes(range(12)))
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
    "gray2.png": png(13, 5, 2, 0, rows(4, 5, ALL)),
    "palette2.png": png(13, 5, 2, 3, rows(4, 5, ALL), PLTE4),
    "gray16_filters.png": png(7, 6, 16, 0, rows(14, 6, ALL)),
    "graya16.png": png(5, 5, 16, 4, rows(20, 5, ALL)),
    "rgb16_filters.png": png(5, 6, 16, 2, rows(30, 6, ALL), PHYS),
    "rgba16.png": png(4, 5, 16, 6, rows(32, 5, ALL)),
    "interlaced_gray8.png": png(19, 13, 8, 0, interlaced(19, 13, 8, ALL), interlace=1),
    "interlaced_rgb8.png": png(9, 9, 8, 2, interlaced(9, 9, 24, ALL), interlace=1, idat_piece=11),
    "interlaced_gray1.png": png(21, 6, 1, 0, interlaced(21, 6, 1, ALL), interlace=1),
    "interlaced_gray2.png": png(11, 10, 2, 0, interlaced(11, 10, 2, ALL), interlace=1),
    "interlaced_palette4.png": png(17, 3, 4, 3, interlaced(17, 3, 4, ALL), PLTE16, interlace=1),
    "interlaced_rgba16.png": png(6, 7, 16, 6, interlaced(6, 7, 64, ALL), interlace=1),
    "interlaced_tiny.png": png(1, 1, 8, 4, interlaced(1, 1, 16), interlace=1),
    "interlaced_truncated.png": png(24, 24, 8, 0, interlaced(24, 24, 8, ALL), interlace=1)[:-80],
    "interlaced_bad_filter.png": png(3, 3, 8, 0, bytes([0, 1, 7, 2, 3]) + interlaced(3, 3, 8)[5:], interlace=1),
    "truncated_idat.png": png(30, 30, 8, 2, rows(90, 30, ALL))[:-60],
    "bad_filter.png": png(3, 2, 8, 0, bytes([0, 1, 2, 3, 5, 4, 5, 6])),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
