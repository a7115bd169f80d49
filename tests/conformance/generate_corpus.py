#!/usr/bin/env python3
"""Writes the project's own PNG read corpus into a directory:

  generate_corpus.py OUT_DIR

Every file is made here byte by byte, including its zlib stream (a small
encoder of its own below: stored, fixed and dynamic blocks, at split points
of its choosing, with every window size), so the corpus is the same on every
machine whatever zlib it has; zlib serves only for CRC-32 and to check that
every stream meant to be valid inflates to what was put in.

The names say what a file holds. Files whose name begins with "bad-" or
"cut-" break a rule of the format; every other file is a valid PNG:
  img-    every colour type and bit depth, plain and Adam7 twins, 1x1 to 33x33
  adam7-  small interlaced images, every pattern of empty passes
  wide-   rows wider than the reader's 8192-byte areas, tall and odd sizes
  filter- one filter type in every row, and random mixes
  zlib-   stored, fixed and dynamic blocks ending anywhere, window sizes
  chunks- IDAT pieces, empty IDATs, ancillary chunks, palettes turned gray
  crc-    a wrong CRC on one chunk (the reader never checks CRCs)
Each file draws its pixels from a generator seeded by its own name, so a
file stays the same when others are added.
"""
import os
import random
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Samples per pixel and the bit depths the format allows, by colour type.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
TYPE_LETTER = {0: "g", 2: "c", 3: "p", 4: "a", 6: "r"}

# Adam7: first column, first row, column step, row step of each pass.
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


# ---- images: samples, packing, passes, filters ----

class Image:
    """Pixels as lists of sample tuples, with the header that goes with them."""

    def __init__(self, width, height, ctype, depth, pixels, palette=None):
        self.width, self.height, self.ctype, self.depth = width, height, ctype, depth
        self.pixels = pixels
        self.palette = palette

    def bytes_per_pixel(self):
        """The filters' distance: whole bytes of one pixel, at least 1."""
        return max(1, CHANNELS[self.ctype] * self.depth // 8)


def make_image(rng, width, height, ctype, depth, palette_entries=None):
    """Noise mixed with smooth runs, so that every filter and the matcher have work."""
    channels = CHANNELS[ctype]
    top = (1 << depth) - 1
    palette = None
    if ctype == 3:
        entries = palette_entries or rng.randint(1, min(256, 1 << depth))
        palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(entries)]
        top = entries - 1
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            if rng.random() < 0.4:
                row.append(tuple(rng.randint(0, top) for _ in range(channels)))
            else:
                row.append(tuple(((x * (c + 1) + y * 3) * max(1, top // 31)) % (top + 1) for c in range(channels)))
        pixels.append(row)
    return Image(width, height, ctype, depth, pixels, palette)


def pack_row(row, depth):
    """Samples most significant bit first below 8 bits, big-endian at 16."""
    if depth == 8:
        return bytes(s for pixel in row for s in pixel)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for pixel in row for s in pixel)
    out = bytearray()
    acc = bits = 0
    for pixel in row:
        for s in pixel:
            acc = (acc << depth) | s
            bits += depth
            if bits == 8:
                out.append(acc)
                acc = bits = 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def passes(image, interlace):
    """The images the rows are made of: the whole image, or its seven Adam7 passes."""
    if not interlace:
        return [image.pixels]
    result = []
    for x0, y0, dx, dy in ADAM7:
        rows = [row[x0::dx] for row in image.pixels[y0::dy]]
        result.append([r for r in rows if r])
    return result


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prev, bpp):
    out = bytearray(len(row))
    for i, v in enumerate(row):
        left = row[i - bpp] if i >= bpp else 0
        up = prev[i]
        upleft = prev[i - bpp] if i >= bpp else 0
        predictor = (0, left, up, (left + up) // 2, paeth(left, up, upleft))[kind]
        out[i] = (v - predictor) & 0xFF
    return bytes(out)


def scanlines(image, interlace, filters, rng):
    """The filtered rows behind their filter bytes. `filters` is a filter type
    for every row, "random", or a list used in turn."""
    out = bytearray()
    bpp = image.bytes_per_pixel()
    k = 0
    for sub in passes(image, interlace):
        prev = None
        for row in sub:
            raw = pack_row(row, image.depth)
            if prev is None:
                prev = bytes(len(raw))
            if filters == "random":
                kind = rng.randrange(5)
            elif isinstance(filters, int):
                kind = filters
            else:
                kind = filters[k % len(filters)]
            k += 1
            out.append(kind)
            out += filter_row(kind, raw, prev, bpp)
            prev = raw
    return bytes(out)


# ---- the zlib stream: a small deflate encoder ----

LENGTH_BASE = (3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163,
               195, 227, 258)
LENGTH_EXTRA = (0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0)
DIST_BASE = (1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
             4097, 6145, 8193, 12289, 16385, 24577)
DIST_EXTRA = (0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13)
CODE_LENGTH_ORDER = (16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15)


def code_index(table, value):
    i = len(table) - 1
    while table[i] > value:
        i -= 1
    return i


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def bits(self, value, n):
        self.acc |= value << self.count
        self.count += n
        while self.count >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.count -= 8

    def code(self, code, length):
        """A Huffman code goes out most significant bit first."""
        self.bits(int(format(code, "0%db" % length)[::-1], 2) if length else 0, length)

    def align(self):
        if self.count:
            self.bits(0, 8 - self.count)

    def data(self):
        self.align()
        return bytes(self.out)


def canonical_codes(lengths):
    """RFC 1951's canonical codes for a list of code lengths."""
    top = max(lengths) if lengths else 0
    count = [0] * (top + 2)
    for n in lengths:
        if n:
            count[n] += 1
    code, next_code = 0, [0] * (top + 2)
    for bits in range(1, top + 1):
        code = (code + count[bits - 1]) << 1
        next_code[bits] = code
    codes = [0] * len(lengths)
    for symbol, n in enumerate(lengths):
        if n:
            codes[symbol] = next_code[n]
            next_code[n] += 1
    return codes


def huffman_lengths(freqs, limit):
    """Code lengths of a complete prefix code for the used symbols, none above
    `limit`; at least two symbols get a code, as a complete code needs."""
    freqs = list(freqs)
    used = [i for i, f in enumerate(freqs) if f]
    for extra in range(len(freqs)):
        if len(used) >= 2:
            break
        if extra not in used:
            freqs[extra] = 1
            used.append(extra)
    while True:
        # Huffman's construction on (weight, tiebreak, symbols) nodes.
        nodes = sorted((freqs[i], i, [i]) for i in used)
        depth = {i: 0 for i in used}
        serial = len(freqs)
        while len(nodes) > 1:
            a, b = nodes.pop(0), nodes.pop(0)
            for s in a[2] + b[2]:
                depth[s] += 1
            merged = (a[0] + b[0], serial, a[2] + b[2])
            serial += 1
            at = 0
            while at < len(nodes) and nodes[at][:2] < merged[:2]:
                at += 1
            nodes.insert(at, merged)
        if max(depth.values()) <= limit:
            return [depth.get(i, 0) for i in range(len(freqs))]
        freqs = [(f + 1) // 2 if f else 0 for f in freqs]


FIXED_LITERAL_LENGTHS = [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8
FIXED_DISTANCE_LENGTHS = [5] * 30


class Matcher:
    """Greedy LZ77 over the whole stream: each block takes the copies of its
    own bytes, reaching back into earlier blocks up to `window` bytes."""

    def __init__(self, data, window):
        self.data = data
        self.window = window
        self.heads = {}  # 3-byte key: positions where it starts, oldest first

    def insert(self, start, end):
        for k in range(start, end):
            self.heads.setdefault(self.data[k:k + 3], []).append(k)

    def tokens(self, start, end):
        """Literals and (length, distance) copies for data[start:end]."""
        data = self.data
        out = []
        i = start
        while i < end:
            best_len = best_dist = 0
            if i + 3 <= end:
                for j in reversed(self.heads.get(data[i:i + 3], ())[-24:]):
                    dist = i - j
                    if dist > self.window:
                        break
                    n = 3
                    limit = min(258, end - i)
                    while n < limit and data[j + n] == data[i + n]:
                        n += 1
                    if n > best_len:
                        best_len, best_dist = n, dist
                        if n == limit:
                            break
            step = best_len if best_len >= 3 else 1
            out.append((best_len, best_dist) if best_len >= 3 else data[i])
            self.insert(i, i + step)
            i += step
        return out


def write_symbols(w, toks, lit_codes, lit_lengths, dist_codes, dist_lengths):
    for t in toks:
        if isinstance(t, int):
            w.code(lit_codes[t], lit_lengths[t])
            continue
        length, dist = t
        li = code_index(LENGTH_BASE, length)
        w.code(lit_codes[257 + li], lit_lengths[257 + li])
        w.bits(length - LENGTH_BASE[li], LENGTH_EXTRA[li])
        di = code_index(DIST_BASE, dist)
        w.code(dist_codes[di], dist_lengths[di])
        w.bits(dist - DIST_BASE[di], DIST_EXTRA[di])
    w.code(lit_codes[256], lit_lengths[256])


def symbol_counts(toks):
    lit = [0] * 286
    dist = [0] * 30
    lit[256] = 1
    for t in toks:
        if isinstance(t, int):
            lit[t] += 1
        else:
            lit[257 + code_index(LENGTH_BASE, t[0])] += 1
            dist[code_index(DIST_BASE, t[1])] += 1
    return lit, dist


def run_length_code_lengths(lengths):
    """The code lengths as code-length symbols: 16 repeats the previous length
    3-6 times, 17 and 18 give runs of zeros of 3-10 and 11-138."""
    out = []
    i = 0
    while i < len(lengths):
        n = lengths[i]
        run = 1
        while i + run < len(lengths) and lengths[i + run] == n:
            run += 1
        if n == 0 and run >= 3:
            take = min(run, 138)
            out.append((18, take - 11, 7) if take >= 11 else (17, take - 3, 3))
        elif n != 0 and run >= 4:
            out.append((n, 0, 0))
            take = 1 + min(run - 1, 6)
            out.append((16, take - 4, 2))
        else:
            take = 1
            out.append((n, 0, 0))
        i += take
    return out


def dynamic_block(w, toks, final):
    lit_freq, dist_freq = symbol_counts(toks)
    lit_lengths = huffman_lengths(lit_freq, 15)
    dist_lengths = huffman_lengths(dist_freq, 15)
    hlit = max(257, max(i for i, n in enumerate(lit_lengths) if n) + 1)
    hdist = max(1, max(i for i, n in enumerate(dist_lengths) if n) + 1)
    coded = run_length_code_lengths(lit_lengths[:hlit] + dist_lengths[:hdist])
    cl_freq = [0] * 19
    for symbol, _, _ in coded:
        cl_freq[symbol] += 1
    cl_lengths = huffman_lengths(cl_freq, 7)
    hclen = max(4, max(k + 1 for k, s in enumerate(CODE_LENGTH_ORDER) if cl_lengths[s]))
    cl_codes = canonical_codes(cl_lengths)
    w.bits(final, 1)
    w.bits(2, 2)
    w.bits(hlit - 257, 5)
    w.bits(hdist - 1, 5)
    w.bits(hclen - 4, 4)
    for s in CODE_LENGTH_ORDER[:hclen]:
        w.bits(cl_lengths[s], 3)
    for symbol, extra, extra_bits in coded:
        w.code(cl_codes[symbol], cl_lengths[symbol])
        w.bits(extra, extra_bits)
    write_symbols(w, toks, canonical_codes(lit_lengths), lit_lengths, canonical_codes(dist_lengths), dist_lengths)


def deflate(data, blocks, window=32768):
    """Raw deflate data of `data` in `blocks`: (kind, bytes) pieces in order,
    kind "stored", "fixed" or "dynamic"; the last piece takes what is left."""
    w = BitWriter()
    matcher = Matcher(data, window)
    at = 0
    for index, (kind, size) in enumerate(blocks):
        final = index == len(blocks) - 1
        end = len(data) if final else min(len(data), at + size)
        if kind == "stored":
            # A stored block holds at most 65535 bytes: longer pieces take several.
            piece_at = at
            while True:
                piece_end = min(end, piece_at + 65535)
                last = final and piece_end == end
                w.bits(1 if last else 0, 1)
                w.bits(0, 2)
                w.align()
                n = piece_end - piece_at
                w.bits(n, 16)
                w.bits(n ^ 0xFFFF, 16)
                w.out += data[piece_at:piece_end]
                matcher.insert(piece_at, piece_end)
                piece_at = piece_end
                if piece_at >= end:
                    break
        else:
            toks = matcher.tokens(at, end)
            if kind == "fixed":
                w.bits(1 if final else 0, 1)
                w.bits(1, 2)
                write_symbols(w, toks, canonical_codes(FIXED_LITERAL_LENGTHS), FIXED_LITERAL_LENGTHS,
                              canonical_codes(FIXED_DISTANCE_LENGTHS), FIXED_DISTANCE_LENGTHS)
            else:
                dynamic_block(w, toks, 1 if final else 0)
        at = end
    return w.data()


def zlib_header(cinfo=7, flevel=2, fdict=0, method=8):
    cmf = (cinfo << 4) | method
    flg = (flevel << 6) | (fdict << 5)
    flg |= 31 - ((cmf << 8) | flg) % 31
    return bytes((cmf, flg))


def zlib_stream(data, blocks=(("dynamic", 0),), cinfo=7, flevel=2):
    body = deflate(data, blocks, 1 << (cinfo + 8))
    stream = zlib_header(cinfo, flevel) + body + struct.pack(">I", zlib.adler32(data))
    # Every stream made here is valid: zlib must give back what went in.
    assert zlib.decompress(stream) == data
    return stream


def split_every(n, kind, total):
    return [(kind, n)] * max(1, (total + n - 1) // n)


# ---- chunks and files ----

def chunk(kind, data, crc=None):
    body = kind + data
    if crc is None:
        crc = zlib.crc32(body)
    return struct.pack(">I", len(data)) + body + struct.pack(">I", crc & 0xFFFFFFFF)


def ihdr(width, height, depth, ctype, interlace=0, compression=0, filtering=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, compression, filtering, interlace))


def plte(palette):
    return chunk(b"PLTE", bytes(c for entry in palette for c in entry))


def idats(stream, pieces=None):
    """The stream in IDAT chunks: one, or pieces of the given sizes used in turn
    (a size of 0 is an empty IDAT chunk)."""
    if not pieces:
        return chunk(b"IDAT", stream)
    out = bytearray()
    at = k = 0
    while at < len(stream):
        n = pieces[k % len(pieces)]
        out += chunk(b"IDAT", stream[at:at + n])
        at += n
        k += 1
    return bytes(out)


IEND = chunk(b"IEND", b"")


def text_chunks(rng):
    """tEXt, zTXt and iTXt chunks (the last compressed and not)."""
    words = b"".join(bytes((rng.randrange(97, 123),)) for _ in range(40))
    ztxt = b"Comment\0\0" + zlib_stream(words * 3, (("fixed", 0),))
    itxt_plain = b"Title\0\0\0en\0Titel\0" + words
    itxt_zipped = b"Description\0\1\0de\0Beschreibung\0" + zlib_stream(words, (("dynamic", 0),))
    return chunk(b"tEXt", b"Software\0" + words) + chunk(b"zTXt", ztxt) + chunk(b"iTXt", itxt_plain) + \
        chunk(b"iTXt", itxt_zipped)


def trns_for(image, rng):
    if image.ctype == 3:
        return chunk(b"tRNS", bytes(rng.randrange(256) for _ in range(len(image.palette))))
    if image.ctype == 0:
        return chunk(b"tRNS", struct.pack(">H", rng.randrange(1 << image.depth)))
    if image.ctype == 2:
        return chunk(b"tRNS", struct.pack(">HHH", *(rng.randrange(1 << image.depth) for _ in range(3))))
    return b""


def png(image, stream, interlace=0, pieces=None, before_plte=b"", after_plte=b"", after_idat=b"", plte_chunks=None):
    head = ihdr(image.width, image.height, image.depth, image.ctype, interlace)
    palette = plte_chunks if plte_chunks is not None else (plte(image.palette) if image.palette else b"")
    return SIGNATURE + head + before_plte + palette + after_plte + idats(stream, pieces) + after_idat + IEND


class Corpus:
    def __init__(self):
        self.files = {}

    def rng(self, name):
        return random.Random(zlib.crc32(name.encode()))

    def add(self, name, data):
        assert name not in self.files, name
        self.files[name + ".png"] = data

    def image_file(self, name, width, height, ctype, depth, interlace=0, filters="random", blocks=None,
                   palette_entries=None, picture=None, **layout):
        """An image file; files of the same `picture` name have the same pixels."""
        rng = self.rng(picture or name)
        image = make_image(rng, width, height, ctype, depth, palette_entries)
        data = scanlines(image, interlace, filters, rng)
        stream = zlib_stream(data, blocks or (("dynamic", 0),))
        self.add(name, png(image, stream, interlace, **layout))
        return image, data


def sizes_1_to_33():
    """Every width and every height from 1 to 33, each once: (w, 13w mod 33 + 1)."""
    return [(w, (w * 13) % 33 + 1) for w in range(1, 34)]


FILTER_MODES = (0, 1, 2, 3, 4, "random")
BLOCK_KINDS = ("stored", "fixed", "dynamic")


def valid_files(c):
    n = 0
    for ctype in sorted(DEPTHS):
        for depth in DEPTHS[ctype]:
            for interlace in (0, 1):
                for w, h in sizes_1_to_33():
                    mode = FILTER_MODES[n % len(FILTER_MODES)]
                    kind = BLOCK_KINDS[(n // len(FILTER_MODES)) % len(BLOCK_KINDS)]
                    n += 1
                    # The plain and the Adam7 file of a size are twins: the same pixels.
                    picture = "img-%s%d-%02dx%02d" % (TYPE_LETTER[ctype], depth, w, h)
                    name = "img-%s%d-%s-%02dx%02d" % (TYPE_LETTER[ctype], depth, "ni"[interlace], w, h)
                    c.image_file(name, w, h, ctype, depth, interlace, mode, ((kind, 0),), picture=picture)

    # Adam7 at every size up to 9x9: every pattern of empty passes.
    for ctype, depth in ((0, 8), (0, 1), (3, 2), (6, 16)):
        for w in range(1, 10):
            for h in range(1, 10):
                c.image_file("adam7-%s%d-%dx%d" % (TYPE_LETTER[ctype], depth, w, h), w, h, ctype, depth, 1)

    # Rows longer than the 8192-byte areas the reader decodes into, and
    # images tall or odd enough that rows straddle those areas everywhere.
    for name, w, h, ctype, depth, interlace in (
            ("wide-r16-1100x3", 1100, 3, 6, 16, 0), ("wide-c8-3000x2", 3000, 2, 2, 8, 0),
            ("wide-g1-70001x1", 70001, 1, 0, 1, 0), ("wide-p4-2049x5", 2049, 5, 3, 4, 0),
            ("wide-c16-700x9-adam7", 700, 9, 2, 16, 1), ("wide-g8-1x3000", 1, 3000, 0, 8, 0),
            ("wide-a8-257x33", 257, 33, 4, 8, 0), ("wide-g2-1023x37-adam7", 1023, 37, 0, 2, 1),
            ("wide-r8-333x77", 333, 77, 6, 8, 0)):
        c.image_file(name, w, h, ctype, depth, interlace)

    for ctype, depth in ((0, 1), (0, 16), (2, 8), (3, 4), (4, 8), (6, 16)):
        for interlace in (0, 1):
            for mode in FILTER_MODES:
                c.image_file("filter-%s%d-%s-%s" % (TYPE_LETTER[ctype], depth, "ni"[interlace], mode), 31, 19, ctype,
                             depth, interlace, mode)


def zlib_files(c):
    # One RGB image (22-byte rows behind their filter bytes, 3-byte pixels)
    # and one 16-bit gray-alpha image, through blocks of every kind ending
    # at many points: mid-pixel, mid-row, on a row's end.
    for label, ctype, depth, w, h in (("c8", 2, 8, 7, 23), ("a16", 4, 16, 13, 11)):
        rng = c.rng("zlib-" + label)
        image = make_image(rng, w, h, ctype, depth)
        data = scanlines(image, 0, "random", rng)
        layouts = {
            "stored-1": split_every(1, "stored", len(data)),
            "stored-whole": [("stored", 0)],
            "fixed-3": split_every(3, "fixed", len(data)),
            "fixed-whole": [("fixed", 0)],
            "dynamic-5": split_every(5, "dynamic", len(data)),
            "dynamic-22": split_every(22, "dynamic", len(data)),
            "dynamic-whole": [("dynamic", 0)],
            "empty-blocks": [("stored", 0), ("fixed", 0), ("dynamic", 0), ("stored", 10), ("fixed", 0), ("dynamic", 0)],
        }
        mixed = []
        while sum(n for _, n in mixed) < len(data):
            mixed.append((rng.choice(BLOCK_KINDS), rng.randint(1, 60)))
        layouts["mixed"] = mixed
        for kind, blocks in layouts.items():
            stream = zlib_stream(data, blocks, flevel=len(kind) % 4)
            c.add("zlib-%s-%s" % (label, kind), png(image, stream))

    # Every window size: identical rows exactly a window apart, so the copies
    # reach back as far as the header allows.
    for cinfo in range(8):
        window = 1 << (cinfo + 8)
        rng = c.rng("zlib-window-%d" % cinfo)
        row = [(rng.randrange(256),) for _ in range(window - 1)]
        image = Image(window - 1, 3, 0, 8, [row] * 3)
        data = scanlines(image, 0, 0, rng)
        for kind in ("fixed", "dynamic"):
            c.add("zlib-window%d-%s" % (window, kind), png(image, zlib_stream(data, ((kind, 0),), cinfo=cinfo)))

    # Stored blocks of the largest size, 65535 bytes, and what is left.
    c.image_file("zlib-g8-stored-max", 300, 300, 0, 8, 0, 0, (("stored", 0),))


def chunk_files(c):
    rng = c.rng("chunks")
    image = make_image(rng, 17, 9, 3, 4, palette_entries=11)
    data = scanlines(image, 0, "random", rng)
    stream = zlib_stream(data, split_every(40, "fixed", len(data)))
    interlaced = scanlines(image, 1, "random", rng)
    stream7 = zlib_stream(interlaced, split_every(17, "dynamic", len(interlaced)))
    gama = chunk(b"gAMA", struct.pack(">I", 45455))
    phys = chunk(b"pHYs", struct.pack(">IIB", 3780, 2835, 1))
    bkgd = chunk(b"bKGD", b"\x03")
    texts = text_chunks(rng)
    private = chunk(b"vpAg", b"\0\0\0\x11\0\0\0\x09\0")  # an ancillary chunk no reader knows
    for name, layout in {
            "idat-1byte": dict(pieces=[1]),
            "idat-odd": dict(pieces=[7, 1, 13, 2, 100]),
            "idat-empty-between": dict(pieces=[5, 0, 0, 11, 0]),
            "idat-empty-first": dict(pieces=[0, len(stream)]),
            "before-plte": dict(before_plte=gama + texts),
            "after-plte": dict(after_plte=chunk(b"tRNS", bytes(range(0, 220, 20))) + bkgd + texts + private),
            "around-plte": dict(before_plte=gama + texts, after_plte=trns_for(image, rng) + phys + texts),
            "after-idat": dict(after_idat=texts + private),
            "phys-72dpi": dict(after_plte=chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))),
            "phys-unit0": dict(before_plte=chunk(b"pHYs", struct.pack(">IIB", 3, 2, 0))),
    }.items():
        c.add("chunks-p4-" + name, png(image, stream, **layout))
        c.add("chunks-p4-adam7-" + name, png(image, stream7, interlace=1, **layout))

    # tRNS, gAMA and text chunks beside every colour type.
    for ctype, depth in ((0, 8), (0, 16), (2, 8), (2, 16), (4, 8), (6, 8)):
        name = "chunks-%s%d-ancillary" % (TYPE_LETTER[ctype], depth)
        r = c.rng(name)
        img = make_image(r, 9, 5, ctype, depth)
        extra = gama + trns_for(img, r) + phys + text_chunks(r)
        c.add(name, png(img, zlib_stream(scanlines(img, 0, "random", r)), before_plte=extra))

    # A suggested palette beside RGB samples.
    r = c.rng("chunks-c8-suggested-palette")
    img = make_image(r, 9, 5, 2, 8)
    c.add("chunks-c8-suggested-palette", png(img, zlib_stream(scanlines(img, 0, "random", r)),
                                             plte_chunks=plte([(1, 2, 3), (200, 100, 50), (9, 9, 9)])))

    # A 1-bit palette of exactly black and white is read as gray, white as 0 when it comes first.
    # A third entry (more than 1 bit can index) keeps it a palette image.
    for label, palette in (("black-white", [(0, 0, 0), (255, 255, 255)]), ("white-black", [(255, 255, 255), (0, 0, 0)]),
                           ("black-white-red", [(0, 0, 0), (255, 255, 255), (255, 0, 0)])):
        for interlace in (0, 1):
            name = "%s-p1-%s-%s" % ("bad-plte-long" if len(palette) > 2 else "chunks", label, "ni"[interlace])
            r = c.rng(name)
            img = make_image(r, 21, 6, 3, 1, palette_entries=2)
            img.palette = palette
            c.add(name, png(img, zlib_stream(scanlines(img, interlace, "random", r)), interlace))


def crc_files(c):
    rng = c.rng("crc")
    image = make_image(rng, 12, 7, 2, 8)
    stream = zlib_stream(scanlines(image, 0, "random", rng))
    head = ihdr(12, 7, 8, 2)
    good = {"ihdr": head, "idat": chunk(b"IDAT", stream), "iend": IEND}
    for broken in ("ihdr", "idat", "iend"):
        parts = dict(good)
        kind = parts[broken][4:8]
        parts[broken] = chunk(kind, parts[broken][8:-4], crc=zlib.crc32(kind + parts[broken][8:-4]) ^ 0x5A5A5A5A)
        c.add("crc-c8-" + broken, SIGNATURE + parts["ihdr"] + parts["idat"] + parts["iend"])


# ---- files that break the format ----

def invalid_files(c):
    rng = c.rng("bad")
    image = make_image(rng, 10, 6, 0, 8)
    data = scanlines(image, 0, "random", rng)
    stream = zlib_stream(data)
    body = ihdr(10, 6, 8, 0) + chunk(b"IDAT", stream) + IEND
    whole = SIGNATURE + body

    for i in range(8):
        broken = bytearray(SIGNATURE)
        broken[i] ^= 0x20
        c.add("bad-signature-byte%d" % i, bytes(broken) + body)
    c.add("bad-signature-short", SIGNATURE[:5])
    c.add("bad-empty-file", b"")

    # Each field of IHDR out of its range, one at a time.
    for name, fields in {
            "width0": (0, 6, 8, 0, 0, 0, 0), "height0": (10, 0, 8, 0, 0, 0, 0),
            "width2g": (1 << 31, 6, 8, 0, 0, 0, 0), "height2g": (10, 1 << 31, 8, 0, 0, 0, 0),
            "depth0": (10, 6, 0, 0, 0, 0, 0), "depth3": (10, 6, 3, 0, 0, 0, 0), "depth7": (10, 6, 7, 0, 0, 0, 0),
            "depth32": (10, 6, 32, 0, 0, 0, 0), "palette-depth16": (10, 6, 16, 3, 0, 0, 0),
            "rgb-depth4": (10, 6, 4, 2, 0, 0, 0), "rgb-depth1": (10, 6, 1, 2, 0, 0, 0),
            "gray-alpha-depth4": (10, 6, 4, 4, 0, 0, 0), "rgb-alpha-depth4": (10, 6, 4, 6, 0, 0, 0),
            "gray-alpha-depth2": (10, 6, 2, 4, 0, 0, 0),
            "colortype1": (10, 6, 8, 1, 0, 0, 0), "colortype5": (10, 6, 8, 5, 0, 0, 0),
            "colortype7": (10, 6, 8, 7, 0, 0, 0), "compression1": (10, 6, 8, 0, 1, 0, 0),
            "filtermethod1": (10, 6, 8, 0, 0, 1, 0), "interlace2": (10, 6, 8, 0, 0, 0, 2),
    }.items():
        w, h, depth, ctype, compression, filtering, interlace = fields
        # Data for the rows as the header describes them, where that is small.
        bits = depth * CHANNELS.get(ctype, 1) * w if w < 4096 else 8
        row = (bits + 7) // 8 or 1
        rows = bytes(rng.randrange(256) if i % (row + 1) else 0 for i in range((row + 1) * min(h, 6) or 1))
        head = chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, compression, filtering, interlace))
        c.add("bad-ihdr-" + name, SIGNATURE + head + chunk(b"IDAT", zlib_stream(rows)) + IEND)
    ihdr_data = ihdr(10, 6, 8, 0)[8:-4]
    c.add("bad-ihdr-length12", SIGNATURE + chunk(b"IHDR", ihdr_data[:12]) + chunk(b"IDAT", stream) + IEND)
    c.add("bad-ihdr-length14", SIGNATURE + chunk(b"IHDR", ihdr_data + b"\0") + chunk(b"IDAT", stream) + IEND)
    c.add("bad-ihdr-not-first", SIGNATURE + chunk(b"tEXt", b"a\0b") + body)
    c.add("bad-ihdr-missing", SIGNATURE + chunk(b"IDAT", stream) + IEND)

    # A filter type of 5 (and 255) in the first, a middle and the last row.
    row_size = 11
    for row in (0, 3, 5):
        for value in (5, 255):
            broken = bytearray(data)
            broken[row * row_size] = value
            c.add("bad-filter%d-row%d" % (value, row), SIGNATURE + ihdr(10, 6, 8, 0) +
                  chunk(b"IDAT", zlib_stream(bytes(broken))) + IEND)

    # Cut at several offsets: in the signature, in IHDR, in the zlib header,
    # through the compressed data, in the Adler-32, the IDAT CRC and IEND.
    idat_at = len(SIGNATURE) + 25
    data_at = idat_at + 8
    for label, cut in (("sig", 4), ("ihdr", 20), ("idat-header", idat_at + 4), ("zlib-header", data_at + 1),
                       ("data-10", data_at + len(stream) // 10), ("data-50", data_at + len(stream) // 2),
                       ("data-90", data_at + len(stream) * 9 // 10), ("adler", data_at + len(stream) - 2),
                       ("idat-crc", data_at + len(stream) + 2), ("iend", len(whole) - 5)):
        c.add("cut-g8-at-" + label, whole[:cut])
    # The same through larger images, plain and Adam7, so that rows decoded
    # before the cut span more than one of the reader's 8192-byte areas.
    for ctype, depth, interlace in ((2, 8, 0), (2, 8, 1), (6, 16, 0), (0, 1, 0)):
        name = "cut-%s%d-%s" % (TYPE_LETTER[ctype], depth, "ni"[interlace])
        r = c.rng(name)
        img = make_image(r, 120, 60, ctype, depth)
        rows = scanlines(img, interlace, "random", r)
        big = zlib_stream(rows, split_every(3000, "fixed", len(rows)))
        file = png(img, big, interlace, pieces=[4096])
        for percent in (5, 30, 60, 95):
            c.add("%s-at-%02d" % (name, percent), file[:len(file) * percent // 100])
        # Right after whole IDAT chunks: all the data a reader has is whole.
        ends = chunk_ends(file, b"IDAT")
        for k in (1, len(ends) // 2, len(ends) - 1):
            if 0 < k < len(ends):
                c.add("%s-after-idat%d" % (name, k), file[:ends[k - 1]])

    c.add("bad-iend-missing", whole[:-12])
    c.add("bad-no-idat", SIGNATURE + ihdr(10, 6, 8, 0) + IEND)
    c.add("bad-empty-idat-only", SIGNATURE + ihdr(10, 6, 8, 0) + chunk(b"IDAT", b"") + IEND)
    c.add("bad-idat-between-text", SIGNATURE + ihdr(10, 6, 8, 0) + chunk(b"IDAT", stream[:20]) +
          chunk(b"tEXt", b"between\0IDAT chunks") + chunk(b"IDAT", stream[20:]) + IEND)
    c.add("bad-data-short", SIGNATURE + ihdr(10, 6, 8, 0) + chunk(b"IDAT", zlib_stream(data[:-15])) + IEND)
    c.add("bad-data-long", SIGNATURE + ihdr(10, 6, 8, 0) + chunk(b"IDAT", zlib_stream(data + data[:11])) + IEND)
    c.add("bad-data-trailing-bytes", SIGNATURE + ihdr(10, 6, 8, 0) + chunk(b"IDAT", stream + b"\1\2\3\4") + IEND)

    # Palettes: none, two, and a critical chunk no reader knows.
    pal_image = make_image(rng, 10, 6, 3, 8, palette_entries=7)
    pal_stream = zlib_stream(scanlines(pal_image, 0, "random", rng))
    c.add("bad-plte-missing", png(pal_image, pal_stream, plte_chunks=b""))
    other = [tuple(255 - v for v in e) for e in pal_image.palette]
    c.add("bad-plte-twice", png(pal_image, pal_stream, plte_chunks=plte(other) + plte(pal_image.palette)))
    c.add("bad-plte-length", png(pal_image, pal_stream, plte_chunks=chunk(b"PLTE", b"\1\2\3\4")))
    c.add("bad-plte-after-idat", png(pal_image, pal_stream, plte_chunks=b"", after_idat=plte(pal_image.palette)))
    c.add("bad-critical-unknown", png(pal_image, pal_stream, after_plte=chunk(b"CRIT", b"\0\1")))

    # The zlib stream itself: header fields, block types, codes, distances, Adler-32.
    deflated = stream[2:-4]
    adler = stream[-4:]
    for name, zstream in {
            "zlib-check": bytes((stream[0], stream[1] ^ 1)) + deflated + adler,
            "zlib-dictionary": zlib_header(fdict=1) + b"\0\0\0\1" + deflated + adler,
            "zlib-method7": zlib_header(method=7) + deflated + adler,
            "zlib-window64k": zlib_header(cinfo=8) + deflated + adler,
            "zlib-adler": stream[:-4] + bytes(b ^ 0xFF for b in adler),
            "zlib-block-type3": zlib_header() + b"\x07" + deflated + adler,
            "zlib-stored-nlen": zlib_header() + b"\x01\x05\x00\x05\x00" + data[:5] + adler,
            "zlib-fixed-literal287": zlib_header() + fixed_symbols([287]) + adler,
            "zlib-fixed-distance30": zlib_header() + fixed_symbols([0, (257, 0, 30)]) + adler,
            # A filter byte and one sample, then a copy of 10 bytes from 4 back.
            "zlib-distance-before-start": zlib_header() + fixed_symbols([0, 7, (264, 0, 3), 256]) + adler,
            "zlib-dynamic-oversubscribed": zlib_header() + dynamic_with_code_lengths([1, 1, 1] + [0] * 16) + adler,
            "zlib-dynamic-incomplete": zlib_header() + dynamic_with_code_lengths([2, 2, 2] + [0] * 16) + adler,
    }.items():
        c.add("bad-" + name, SIGNATURE + ihdr(10, 6, 8, 0) + chunk(b"IDAT", zstream) + IEND)


def chunk_ends(file, kind):
    """Offsets just past each chunk of the given type."""
    ends = []
    at = len(SIGNATURE)
    while at + 8 <= len(file):
        length, = struct.unpack(">I", file[at:at + 4])
        at += 12 + length
        if file[at - 8 - length:at - 4 - length] == kind:
            ends.append(at)
    return ends


def fixed_symbols(symbols):
    """A final fixed block of the given symbols: an int is a literal/length
    symbol, (length symbol, its extra bits, distance symbol) a copy; the end
    of block follows unless the list ends on a bad symbol."""
    w = BitWriter()
    w.bits(1, 1)
    w.bits(1, 2)
    lit_codes = canonical_codes(FIXED_LITERAL_LENGTHS)
    for s in symbols:
        if isinstance(s, int):
            w.code(lit_codes[s], FIXED_LITERAL_LENGTHS[s])
        else:
            symbol, extra, dist = s
            w.code(lit_codes[symbol], FIXED_LITERAL_LENGTHS[symbol])
            w.bits(extra, LENGTH_EXTRA[symbol - 257])
            w.code(dist, 5)
    if symbols[-1] != 256 and isinstance(symbols[-1], tuple) and symbols[-1][2] < 30:
        w.code(lit_codes[256], FIXED_LITERAL_LENGTHS[256])
    return w.data() + bytes(8)


def dynamic_with_code_lengths(cl_lengths_in_order):
    """A dynamic block header whose code-length code has the given lengths
    (in the order the format sends them): over-subscribed or incomplete."""
    w = BitWriter()
    w.bits(1, 1)
    w.bits(2, 2)
    w.bits(0, 5)
    w.bits(0, 5)
    w.bits(len(cl_lengths_in_order) - 4, 4)
    for n in cl_lengths_in_order:
        w.bits(n, 3)
    w.bits(0, 32)
    return w.data()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_corpus.py OUT_DIR")
    out = sys.argv[1]
    c = Corpus()
    valid_files(c)
    zlib_files(c)
    chunk_files(c)
    crc_files(c)
    invalid_files(c)
    os.makedirs(out, exist_ok=True)
    # Files of an earlier corpus that this one no longer makes must not stay.
    for old in os.listdir(out):
        if old.endswith(".png") and old not in c.files:
            os.remove(os.path.join(out, old))
    for name, data in c.files.items():
        path = os.path.join(out, name)
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        except OSError:
            pass
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
