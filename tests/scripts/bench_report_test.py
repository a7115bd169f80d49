#!/usr/bin/env python3
"""scripts/bench-report and the benchmark's CSV files it reads.

  bench_report_test.py [--bench PATH] [unittest arguments]

Chart: drawn from small CSV folders made here, the chart is well-formed
SVG, a missing measurement is no bar, every label is whole and inside the
picture, the compressors' output sizes stand beside their speeds, and the
machine is named, and decode-small's hot and cold bars stand between decode's
and deflate's. BenchCsv (with --bench, the vekpng-bench program): every row
of a real decode run keeps its nine columns, peer names with commas
included; decode-small with --cold times a small image hot and cold and
leaves a larger one out.
"""
import csv
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCH = None
SVG = "{http://www.w3.org/2000/svg}"
HEADER = ["command", "file", "peer", "ours_mbps", "peer_mbps", "ratio", "ours_bytes", "peer_bytes", "note"]

# Rows of each series: (command, file, peer, ratio, ours_bytes, peer_bytes, note).
NATIVE = [
    ("inflate", "a.png", "zlib", "2.0", 10, 10, ""),
    ("inflate", "geomean", "zlib", "2.0000", 0, 0, "1 files"),
    ("decode", "a.png interlaced", "libpng (interlaced, 16-bit)", "1.5", 10, 10, "libpng-nocheck"),
    ("decode", "geomean", "libpng (interlaced, 16-bit)", "1.5000", 0, 0, "1 files"),
    ("decode", "geomean", "libspng", "1.2500", 0, 0, "1 files"),
    ("deflate", "a.png", "zlib-6", "3.0", 50, 100, ""),
    ("deflate", "b.png", "zlib-6", "3.0", 100, 200, ""),
    ("deflate", "geomean", "zlib-6", "3.0000", 0, 0, "2 files"),
]
WIN32 = [
    ("inflate", "geomean", "zlib", "1.7500", 0, 0, "1 files"),
    # Every file skipped: a mean over no files, as the benchmark writes it now
    # (empty) and as it wrote it before (0).
    ("decode", "geomean", "libpng (interlaced, 16-bit)", "", 0, 0, "0 files"),
    ("deflate", "a.png", "zlib-6", "2.0", 120, 100, ""),
    ("deflate", "geomean", "zlib-6", "0.0000", 0, 0, "0 files"),
    # libspng not built for this series at all.
]


def write_series(folder, rows):
    os.makedirs(folder)
    by_command = {}
    for row in rows:
        # One file per command run: "decode-small cold" rows are in decode-small.csv.
        by_command.setdefault(row[0].split(" ")[0], []).append(row)
    for command, command_rows in by_command.items():
        with open(os.path.join(folder, command + ".csv"), "w", newline="") as f:
            out = csv.writer(f)
            out.writerow(HEADER)
            for c, file, peer, ratio, ours, theirs, note in command_rows:
                out.writerow([c, file, peer, "1.00", "1.00", ratio, ours, theirs, note])


def draw(scratch, native=NATIVE, win32=WIN32):
    write_series(os.path.join(scratch, "native"), native)
    write_series(os.path.join(scratch, "win32"), win32)
    report = {"machine": "Example CPU 3000, 15 cores", "load_start": "4.0", "load_end": "5.5",
              "date": "2025-01-02", "files": 2,
              "series": [{"dir": "native", "label": "native (x86_64)"},
                         {"dir": "win32", "label": "win32 (32-bit DLL, under wine)"}]}
    with open(os.path.join(scratch, "report.json"), "w") as f:
        json.dump(report, f)
    out = os.path.join(scratch, "chart.svg")
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "bench-report"), "--from-csv", scratch,
                    "--out", out], check=True, capture_output=True, timeout=60)
    return ET.parse(out).getroot()


class Chart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as scratch:
            cls.svg = draw(scratch)
        cls.texts = [t for t in cls.svg.iter(SVG + "text")]
        cls.words = [t.text for t in cls.texts]

    def bars(self, colour):
        return [r for r in self.svg.iter(SVG + "rect") if r.get("fill") == colour and r.get("height") == "11"]

    def test_missing_measurements_are_no_bar_and_never_zero(self):
        self.assertNotIn("0.00", self.words)
        native, win32 = self.bars("#3b6fb6"), self.bars("#d9822b")
        self.assertEqual(len(native), 4)  # inflate zlib, decode interlaced, decode libspng, deflate zlib-6
        self.assertEqual(len(win32), 1)  # inflate zlib only
        self.assertEqual(self.words.count("n/a"), 3)  # win32: decode interlaced, libspng, deflate
        for bar in native + win32:
            self.assertGreater(float(bar.get("width")), 0)

    def test_every_label_is_whole_and_inside_the_picture(self):
        width, height = float(self.svg.get("width")), float(self.svg.get("height"))
        self.assertEqual(self.svg.get("viewBox"), "0 0 %g %g" % (width, height))
        self.assertEqual([w for w in self.words if " vs " in w],
                         ["inflate vs zlib", "decode vs libpng (interlaced, 16-bit)", "decode vs libspng",
                          "deflate vs zlib-6"])
        # No text is turned (renderers differ there), and each one's reach,
        # at a generous 6.2 px a character, stays inside the picture.
        for text in self.texts:
            self.assertIsNone(text.get("transform"), text.text)
            x, y, reach = float(text.get("x")), float(text.get("y")), len(text.text) * 6.2
            start = {"end": x - reach, "middle": x - reach / 2}.get(text.get("text-anchor"), x)
            self.assertGreaterEqual(start, 0, text.text)
            self.assertLessEqual(start + reach, width, text.text)
            self.assertTrue(0 < y <= height, text.text)

    def test_output_sizes_stand_beside_the_compressors_speeds(self):
        self.assertIn("size", self.words)
        self.assertIn("0.50", self.words)  # 50/100 and 100/200
        self.assertIn("1.20", self.words)  # 120/100
        self.assertIn("3.00", self.words)  # the speed beside them

    def test_the_machine_is_in_the_top_right_corner(self):
        corner = [t for t in self.texts if t.get("text-anchor") == "end" and float(t.get("y")) < 40]
        self.assertIn("Example CPU 3000, 15 cores", [t.text for t in corner])
        self.assertTrue(any("load 4.0 at the start, 5.5 at the end" in t.text for t in corner))
        for t in corner:
            self.assertGreater(float(t.get("x")), float(self.svg.get("width")) - 20)


class SmallImagesChart(unittest.TestCase):
    def test_decode_small_hot_then_cold_between_decode_and_deflate(self):
        # Written in an order of their own: the chart puts them in place.
        rows = [("deflate", "geomean", "zlib-6", "3.0000", 0, 0, "1 files"),
                ("decode-small cold", "geomean", "libpng-nocheck", "0.6000", 0, 0, "3 files"),
                ("decode-small", "geomean", "libpng-nocheck", "0.5000", 0, 0, "3 files"),
                ("decode", "geomean", "wuffs-nocheck", "1.2000", 0, 0, "5 files"),
                ("inflate", "geomean", "zlib", "2.0000", 0, 0, "1 files")]
        with tempfile.TemporaryDirectory() as scratch:
            svg = draw(scratch, rows, rows[:1])
        labels = [t.text for t in svg.iter(SVG + "text") if t.text and " vs " in t.text]
        self.assertEqual(labels, ["inflate vs zlib", "decode vs wuffs-nocheck", "decode-small vs libpng-nocheck",
                                  "decode-small cold vs libpng-nocheck", "deflate vs zlib-6"])


def tiny_gray_png(width=64, height=48):
    """An 8-bit gray PNG: what the decode benchmark turns into interlaced and
    16-bit forms, beside which it names the peer with a comma."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x * 3 + y * 5) & 255 for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class BenchCsv(unittest.TestCase):
    def test_every_row_keeps_its_columns(self):
        if not BENCH:
            self.skipTest("no --bench given")
        with tempfile.TemporaryDirectory() as scratch:
            png, out = os.path.join(scratch, "gray, small.png"), os.path.join(scratch, "decode.csv")
            with open(png, "wb") as f:
                f.write(tiny_gray_png())
            subprocess.run([BENCH, "--csv", out, "decode", png], check=True, capture_output=True, timeout=300)
            with open(out, newline="") as f:
                rows = list(csv.reader(f))
        self.assertEqual(rows[0], HEADER)
        for row in rows[1:]:
            self.assertEqual(len(row), len(HEADER), row)
        peers = {row[2] for row in rows[1:]}
        self.assertIn("libpng (interlaced, 16-bit)", peers)
        self.assertIn("gray, small.png", {row[1] for row in rows[1:]})
        for row in rows[1:]:
            if row[1] == "geomean" and row[5] != "":
                self.assertGreater(float(row[5]), 0, row)


    def test_decode_small_times_small_images_hot_and_cold(self):
        if not BENCH:
            self.skipTest("no --bench given")
        with tempfile.TemporaryDirectory() as scratch:
            small, large = os.path.join(scratch, "small.png"), os.path.join(scratch, "large.png")
            out = os.path.join(scratch, "decode-small.csv")
            with open(small, "wb") as f:
                f.write(tiny_gray_png(32, 20))
            with open(large, "wb") as f:
                f.write(tiny_gray_png(33, 8))
            run = subprocess.run([BENCH, "--csv", out, "--cold", "decode-small", small, large], check=True,
                                 capture_output=True, text=True, timeout=300)
            with open(out, newline="") as f:
                rows = list(csv.DictReader(f))
        timed = {(row["command"], row["peer"]) for row in rows if row["file"] == "small.png"}
        self.assertEqual(timed & {("decode-small", "libpng-nocheck"), ("decode-small cold", "libpng-nocheck")},
                         {("decode-small", "libpng-nocheck"), ("decode-small cold", "libpng-nocheck")})
        self.assertNotIn("large.png", {row["file"] for row in rows})
        self.assertIn("larger than 32x32: large.png", run.stdout)
        for row in rows:
            if row["file"] == "geomean" and row["peer"] == "libpng-nocheck":
                self.assertGreater(float(row["ratio"]), 0, row)


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--bench":
        BENCH = args[1]
        args = args[2:]
    unittest.main(argv=[sys.argv[0]] + args)
