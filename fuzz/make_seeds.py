#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_compress, fuzz_compress_levels,
fuzz_page_write and fuzz_doc_open. Each seed spells out, byte by byte, the decisions the target
reads from the front of its input (see the targets' sources), so that every
seed starts the fuzzer at a case worth having: the sound cases of each
colour type and depth, every tag mode, refusals, odd pieces and areas."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, seeds):
    out = os.path.join(HERE, "seeds", target)
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


# ---- fuzz_compress: piece seed, area seed, repeat, area bits, then data ----

def compress(piece, area, repeat, area_bits, data):
    return bytes([piece, area, repeat, area_bits]) + data


def smooth_rows(width, height):
    out = bytearray()
    for y in range(height):
        out.append(0)
        out.extend(((x + y * 2) // 3 + (x * y) % 5) & 0xFF for x in range(width))
    return bytes(out)


rng = random.Random(10)
noise = bytes(rng.randrange(256) for _ in range(3000))
text = b"a PNG row is a filter byte and its samples; rows repeat, and so do phrases. " * 20
write("compress", {
    "empty.bin": compress(1, 2, 0, 15, b""),
    "one_byte.bin": compress(1, 2, 0, 15, b"x"),
    "text.bin": compress(3, 5, 0, 15, text),
    "text_tiny_areas.bin": compress(7, 9, 0, 0, text[:400]),
    "noise_many_blocks.bin": compress(11, 13, 15, 12, noise),
    "zeros_long_runs.bin": compress(17, 19, 15, 15, bytes(4096)),
    "image_rows.bin": compress(23, 29, 3, 13, smooth_rows(300, 40)),
    "runs_and_caps.bin": compress(31, 37, 8, 8, b"".join(bytes([c]) * n for c, n in
                                                          [(1, 258), (2, 259), (3, 3), (4, 515), (5, 256)])),
})


# ---- fuzz_compress_levels: level, then as fuzz_compress ----

def levels(level, piece, area, repeat, area_bits, data):
    return bytes([level]) + compress(piece, area, repeat, area_bits, data)


rows = smooth_rows(300, 40)
write("compress_levels", {
    "stored_empty.bin": levels(0, 1, 2, 0, 15, b""),
    "stored_blocks.bin": levels(0, 3, 5, 15, 11, noise),
    "greedy_text.bin": levels(1, 3, 5, 4, 15, text),
    "greedy_rows.bin": levels(3, 23, 29, 15, 13, rows),
    "lazy_runs.bin": levels(6, 31, 37, 15, 8, b"".join(bytes([c]) * n for c, n in
                                                        [(1, 258), (2, 259), (3, 3), (4, 515), (5, 256)])),
    "lazy_noise_tiny_areas.bin": levels(6, 7, 9, 15, 0, noise),
    "lazy2_rows.bin": levels(9, 11, 13, 15, 12, rows),
    "optimal_text.bin": levels(10, 17, 19, 15, 15, text),
    "optimal_rows.bin": levels(12, 23, 29, 15, 13, rows),
    "optimal_zeros.bin": levels(12, 5, 3, 15, 4, bytes(20000)),
})


# ---- fuzz_page_write: eight tags, piece seed, flags, [options], then pixel data ----
# Tag order: width, height, bits, samples, photometric, x and y resolution,
# colour map. Modes: 0 empty, 1 sound (bytes follow), 2 raw 32-bit value,
# 3 values of another field type, 4 a count without values.
# Flag bit 3 adds the write options, level then filter, each a mode byte:
# 0 left out, 1 a value in range (byte follows), 2 a raw 32-bit value,
# 3 a SHORT value (byte), 4 no value, 5 two values (two bytes).

DEPTH = {1: 0, 2: 1, 4: 2, 8: 3, 16: 4}
FIELD = {"ASCII": 0, "SHORT": 1, "LONG": 2, "RATIONAL": 3, "UNDEFINED": 4}


def sound_width(w):
    return bytes([1, (w - 1) % 256, (w - 1) // 256])


def sound_height(h):
    return bytes([1, h - 1])


def sound_bits(d):
    return bytes([1, DEPTH[d]])


def sound_samples(s):
    return bytes([1, 1 if s == 3 else 0])


def sound_photometric(p):
    return bytes([1, p])


def sound_resolution(numerator_third, denominator):
    return bytes([1, numerator_third, denominator])


EMPTY = b"\x00"


def raw(value):
    return b"\x02" + struct.pack(">I", value & 0xFFFFFFFF)


def typed(field, count, values):
    vals = list(values) + [0] * (6 - len(values))
    return bytes([3, FIELD[field], count - 1]) + b"".join(struct.pack(">I", v) for v in vals)


def page(width, height, bits, samples=sound_samples(1), photometric=sound_photometric(1), xres=EMPTY,
         yres=EMPTY, colormap=EMPTY, piece=5, flags=0, pixels=b"", options=None):
    if options is not None:
        flags |= 8
    return (width + height + bits + samples + photometric + xres + yres + colormap + bytes([piece, flags]) +
            (options or b"") + pixels)


def option(value):
    return bytes([1, value])


PIX = bytes(range(256))
seeds = {}
for depth in (1, 2, 4, 8, 16):
    seeds["gray%d.bin" % depth] = page(sound_width(13), sound_height(7), sound_bits(depth), pixels=PIX)
seeds["gray8_white_zero.bin"] = page(sound_width(9), sound_height(3), sound_bits(8),
                                     photometric=sound_photometric(0), pixels=PIX)
for depth in (8, 16):
    seeds["rgb%d.bin" % depth] = page(sound_width(11), sound_height(6), sound_bits(depth), samples=sound_samples(3),
                                      photometric=sound_photometric(2), pixels=PIX)
for depth in (1, 2, 4, 8):
    seeds["palette%d.bin" % depth] = page(sound_width(17), sound_height(5), sound_bits(depth),
                                          photometric=sound_photometric(3), colormap=b"\x01\x07", pixels=PIX)
seeds["rgb8_palette_suggested.bin"] = page(sound_width(4), sound_height(4), sound_bits(8), samples=sound_samples(3),
                                           photometric=sound_photometric(3), colormap=b"\x01\x09", pixels=PIX)
seeds["gray8_phys_300dpi.bin"] = page(sound_width(5), sound_height(5), sound_bits(8),
                                      xres=sound_resolution(100, 1), yres=sound_resolution(100, 1), pixels=PIX)
seeds["gray8_phys_zero_denominator.bin"] = page(sound_width(5), sound_height(5), sound_bits(8),
                                                xres=sound_resolution(24, 0), yres=sound_resolution(80, 3),
                                                pixels=PIX)
seeds["gray8_first_write_empty_partial_row.bin"] = page(sound_width(40), sound_height(9), sound_bits(8),
                                                        flags=0x23, pixels=PIX)
seeds["gray8_wide_one_byte_pieces.bin"] = page(sound_width(1000), sound_height(2), sound_bits(8), piece=0,
                                               pixels=PIX)
seeds["gray8_rows_short.bin"] = page(sound_width(8), sound_height(8), sound_bits(8), flags=4, pixels=PIX)
# Refusals: sizes and depths the format does not allow, and tags that cannot be read.
seeds["width_2p31.bin"] = page(raw(0x80000000), sound_height(1), sound_bits(1))
seeds["width_2p31_minus_1.bin"] = page(raw(0x7FFFFFFF), sound_height(1), sound_bits(1))
seeds["height_zero.bin"] = page(sound_width(4), raw(0), sound_bits(8))
seeds["depth3.bin"] = page(sound_width(4), sound_height(4), raw(3), pixels=PIX)
seeds["palette16.bin"] = page(sound_width(4), sound_height(4), sound_bits(16), photometric=sound_photometric(3),
                              colormap=b"\x01\x01")
seeds["samples4.bin"] = page(sound_width(4), sound_height(4), sound_bits(8), samples=raw(4))
seeds["palette_short_colormap.bin"] = page(sound_width(4), sound_height(4), sound_bits(4),
                                           photometric=sound_photometric(3), colormap=b"\x04\x05")
seeds["width_rational.bin"] = page(typed("RATIONAL", 1, [7, 2]), sound_height(3), sound_bits(8), pixels=PIX)
seeds["bits_text.bin"] = page(sound_width(4), sound_height(3), typed("ASCII", 2, [ord("8"), 0]), pixels=PIX)
seeds["width_empty.bin"] = page(EMPTY, sound_height(3), sound_bits(8), pixels=PIX)
seeds["resolution_count_only.bin"] = page(sound_width(3), sound_height(3), sound_bits(8), xres=b"\x04\x02",
                                          yres=sound_resolution(1, 1), pixels=PIX)
# The write options: levels and filters in every layout, and the refusals.
seeds["rgb8_level6_adaptive.bin"] = page(sound_width(40), sound_height(9), sound_bits(8), samples=sound_samples(3),
                                         photometric=sound_photometric(2), pixels=PIX,
                                         options=option(6) + option(5))
seeds["gray16_level12_paeth.bin"] = page(sound_width(13), sound_height(7), sound_bits(16), pixels=PIX,
                                         options=option(12) + option(4))
seeds["rgb16_sub_default_level.bin"] = page(sound_width(11), sound_height(6), sound_bits(16),
                                            samples=sound_samples(3), photometric=sound_photometric(2), pixels=PIX,
                                            options=b"\x00" + option(1))
seeds["palette4_level1.bin"] = page(sound_width(17), sound_height(5), sound_bits(4),
                                    photometric=sound_photometric(3), colormap=b"\x01\x07", pixels=PIX,
                                    options=option(1) + b"\x00")
seeds["gray2_level0_average.bin"] = page(sound_width(13), sound_height(7), sound_bits(2), pixels=PIX,
                                         options=option(0) + option(3))
seeds["gray8_level13.bin"] = page(sound_width(5), sound_height(5), sound_bits(8), pixels=PIX,
                                  options=b"\x02" + struct.pack(">I", 13) + b"\x00")
seeds["gray8_filter_twice.bin"] = page(sound_width(5), sound_height(5), sound_bits(8), pixels=PIX,
                                       options=b"\x04\x05\x02\x02")
write("page_write", seeds)


# ---- fuzz_doc_open ----
# setup (bit 0: VekPngNew2 with the host's own list, bit 1: a narrow I/O
# table, bit 2: the existing stream is a real PNG; else a length and bytes),
# faults of the existing stream, then FileName, FileFormat, OpenArgument,
# BaseUrl, OpenFlags (preceded by its sound-value choice) and SpecialOpen
# (likewise), then faults of the new stream. A tag absent from the list
# takes one more byte, its field type, when the target creates it.
LONG = bytes([FIELD["LONG"]])


def doc(setup, name, file_format=b"\x01", argument=b"\x01", base=b"\x01", flags_choice=0, flags=b"\x01",
        special_choice=0, special=b"\x00", content=b"", existing_faults=0, new_faults=0):
    own_list = setup & 1
    head = bytes([setup])
    if not setup & 4:
        head += bytes([len(content)]) + content
    head += bytes([existing_faults])

    def created(tag_bytes, exists):
        # mode byte, then the field type when the tag is made here.
        if tag_bytes[0] % 5 == 0 or exists:
            return tag_bytes
        return tag_bytes[:1] + LONG + tag_bytes[1:]

    name_bytes = name if (name[0] % 7 == 0 or not own_list) else name[:1] + bytes([FIELD["ASCII"]]) + name[1:]
    body = name_bytes + created(file_format, False) + created(argument, False) + created(base, False)
    body += bytes([flags_choice]) + created(flags, not own_list)
    body += bytes([special_choice]) + created(special, False) + bytes([new_faults])
    return head + body


def strange(field, count, values):
    """Mode 3: values of another field type (type, count, 8 values, first index)."""
    vals = list(values) + [0] * (8 - len(values))
    return bytes([3, FIELD[field], count - 1]) + b"".join(struct.pack(">I", v) for v in vals) + b"\x00"


def fault(kind, at, short_bytes=0):
    """kind 1 reads, 2 seeks, 3 short reads, 4 opens and creates; from call `at` on."""
    return kind | (at - 1) << 3 | short_bytes << 5


EXISTING = b"\x01"
NEW = b"\x02"


def utf16_name(text, counted=True):
    units = text.encode("utf-16-le")
    return bytes([4, len(text) + 1]) + units + bytes([0 if counted else 1])


write("doc_open", {
    "open_existing.bin": doc(4, EXISTING),
    "open_existing_own_list.bin": doc(5, EXISTING),
    "open_existing_narrow_table.bin": doc(6, EXISTING),
    "create_new.bin": doc(4, NEW, flags_choice=1),
    "replace_existing.bin": doc(4, EXISTING, flags_choice=3),
    "no_existing_alone.bin": doc(4, EXISTING, flags_choice=2),
    "missing_name_no_create.bin": doc(4, NEW),
    "create_wrong_format.bin": doc(4, NEW, file_format=raw(0x120000), flags_choice=1),
    "not_png.bin": doc(0, EXISTING, content=b"GIF89a not a PNG"),
    "short_file.bin": doc(0, EXISTING, content=b"\x89PN"),
    "refusing_open_tag.bin": doc(4, EXISTING, special_choice=1, special=b"\x01"),
    "refusing_open_tag_zero.bin": doc(4, EXISTING, special_choice=0, special=b"\x01"),
    "utf16_name.bin": doc(4, utf16_name("doc.png")),
    "utf16_name_narrow_table.bin": doc(6, utf16_name("d\u00f6c\uff0e\u2215.png", counted=False)),
    "narrow_bytes_name.bin": doc(4, bytes([3, 9]) + b"doc.png\xff\xfe"),
    "name_flags_word.bin": doc(4, b"\x05\x00" + struct.pack(">I", 0xFFFFFFFF)),
    "name_count_only.bin": doc(4, b"\x06\x00\x40"),
    "own_list_no_name.bin": doc(5, b"\x00"),
    "format_missing.bin": doc(5, EXISTING, file_format=b"\x00"),
    "flags_as_rational.bin": doc(4, EXISTING, flags=strange("RATIONAL", 1, [0x10000, 1])),
    "format_as_text.bin": doc(4, EXISTING, file_format=strange("ASCII", 3, [ord("P"), ord("N"), ord("G")])),
    "base_url_nonzero.bin": doc(4, EXISTING, base=raw(0x1234)),
    "read_fault.bin": doc(4, EXISTING, existing_faults=fault(1, 1)),
    "seek_fault_first.bin": doc(4, EXISTING, existing_faults=fault(2, 1)),
    "seek_fault_second.bin": doc(4, EXISTING, existing_faults=fault(2, 2)),
    "seek_fault_third.bin": doc(4, EXISTING, existing_faults=fault(2, 3)),
    "short_read.bin": doc(4, EXISTING, existing_faults=fault(3, 1, 3)),
    "open_fault.bin": doc(4, EXISTING, existing_faults=fault(4, 1)),
    "create_fault.bin": doc(4, NEW, flags_choice=1, new_faults=fault(4, 1)),
})
