#!/usr/bin/env python3
"""scripts/bench-report and the benchmark's CSV files it reads.

  bench_report_test.py [--bench PATH] [unittest arguments]

Chart: drawn from small CSV folders made here, the chart is well-formed
SVG, a missing measurement is no bar, every label is whole and inside the
picture, the compressors' output sizes stand beside their speeds, and the
machine is named, and decode-small's hot and cold bars stand between decode's
and deflate's. LevelsChart: the levels command's rows drawn as size against
speed, a line per subject through its levels on a log scale of speed, and a
benchmark without that command drawn as no measurement, never a failure.
BenchCsv (with --bench, the vekpng-bench program): every row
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


def write_levels(folder, rows):
    """levels.csv of (SUBJECT-LEVEL, MB/s, size ratio, bytes) rows, as the benchmark writes it."""
    with open(os.path.join(folder, "levels.csv"), "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(HEADER)
        for peer, speed, ratio, size in rows:
            out.writerow(["levels", "total", peer, speed, 0, ratio, size, 0, ""])


def draw(scratch, native=NATIVE, win32=WIN32, native_levels=None):
    write_series(os.path.join(scratch, "native"), native)
    write_series(os.path.join(scratch, "win32"), win32)
    if native_levels:
        write_levels(os.path.join(scratch, "native"), native_levels)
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


# Speeds of 1, 10 and 100 MB/s: on a log scale, equal steps.
LEVELS = [
    ("ours-1", "100", "1.10", 1100), ("ours-6", "10", "0.95", 950), ("ours-12", "1", "0.90", 900),
    ("libpng-1", "50", "1.20", 1200), ("libpng-6", "5", "1.0000", 1000), ("libpng-9", "2", "0.98", 980),
    ("libdeflate-6", "20", "0.97", 970),
    # Not whole: left out, never drawn at 0.
    ("libdeflate-12", "", "0.93", 930), ("ours-x", "3", "0.9", 900),
]


class LevelsChart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as scratch:
            cls.svg = draw(scratch, native_levels=LEVELS)
        cls.texts = list(cls.svg.iter(SVG + "text"))

    def test_a_line_per_subject_through_its_levels_on_a_log_scale_of_speed(self):
        lines = {l.get("stroke"): [tuple(map(float, p.split(","))) for p in l.get("points").split()]
                 for l in self.svg.iter(SVG + "polyline")}
        self.assertEqual(set(lines), {"#3b6fb6", "#d9822b"})  # ours, libpng; libdeflate has one point
        ours = lines["#3b6fb6"]  # levels 1, 6, 12 at 100, 10, 1 MB/s
        self.assertEqual(len(ours), 3)
        self.assertAlmostEqual(ours[0][0] - ours[1][0], ours[1][0] - ours[2][0], delta=0.2)
        self.assertGreater(ours[0][0], ours[1][0])
        self.assertGreater(ours[2][1], ours[1][1])  # smaller stands lower
        self.assertEqual(len(lines["#d9822b"]), 3)
        points = [c for c in self.svg.iter(SVG + "circle")]
        self.assertEqual(len(points), 7)
        libdeflate = [c for c in points if c.get("fill") == "#5a9e4b"]
        self.assertEqual(len(libdeflate), 1)

    def test_each_point_is_labelled_with_its_level_and_libpng_6_is_the_reference(self):
        circles = {(c.get("fill"), round(float(c.get("cx")))): c for c in self.svg.iter(SVG + "circle")}
        labels = [t for t in self.texts if t.get("fill") in ("#3b6fb6", "#d9822b", "#5a9e4b") and t.text.isdigit()]
        self.assertEqual(sorted(t.text for t in labels), sorted(["1", "6", "12", "1", "6", "9", "6"]))
        for t in labels:  # beside a point of its own colour
            self.assertIn((t.get("fill"), round(float(t.get("x")) - 4)), circles, t.text)
        libpng6 = [c for c in self.svg.iter(SVG + "circle") if c.get("fill") == "#d9822b"][1]
        reference = [l for l in self.svg.iter(SVG + "line") if l.get("stroke") == "#444" and l.get("y1") == l.get("y2")]
        self.assertEqual(len(reference), 1)
        self.assertAlmostEqual(float(reference[0].get("y1")), float(libpng6.get("cy")), delta=0.2)
        self.assertIn("1.0", [t.text for t in self.texts])  # the reference's tick

    def test_a_build_without_levels_says_so_and_every_text_is_inside(self):
        words = [t.text for t in self.texts]
        self.assertEqual(words.count("no measurement"), 1)  # win32
        self.assertIn("Size against speed at each level: win32 (32-bit DLL, under wine)", words)
        width, height = float(self.svg.get("width")), float(self.svg.get("height"))
        for text in self.texts:
            x, y, reach = float(text.get("x")), float(text.get("y")), len(text.text) * 6.2
            start = {"end": x - reach, "middle": x - reach / 2}.get(text.get("text-anchor"), x)
            self.assertTrue(0 <= start and start + reach <= width and 0 < y <= height, text.text)

    def test_a_benchmark_without_the_levels_command_still_makes_the_chart(self):
        # A stand-in benchmark of the commands before levels: its usage lists
        # them, and each writes one geomean row.
        with tempfile.TemporaryDirectory() as scratch:
            bench = os.path.join(scratch, "build", "bin", "vekpng-bench")
            os.makedirs(os.path.dirname(bench))
            with open(bench, "w") as f:
                f.write("#!" + sys.executable + "\n"
                        "import sys\n"
                        "commands = ['inflate', 'decode', 'decode-small', 'deflate', 'encode']\n"
                        "args = [a for a in sys.argv[1:] if a != '--cold']\n"
                        "if len(args) < 4 or args[2] not in commands:\n"
                        "    sys.stderr.write('usage: vekpng-bench [--csv FILE] COMMAND FILE.png...\\n'\n"
                        "                     'commands: ' + ' '.join(commands) + '\\n')\n"
                        "    sys.exit(2)\n"
                        "with open(args[1], 'w') as f:\n"
                        "    f.write('" + ",".join(HEADER) + "\\n' + args[2] + ',geomean,zlib,1,1,1.5,0,0,\\n')\n")
            os.chmod(bench, 0o755)
            png = os.path.join(scratch, "a.png")
            with open(png, "wb") as f:
                f.write(tiny_gray_png())
            out = os.path.join(scratch, "chart.svg")
            run = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "bench-report"), "--build",
                                  os.path.join(scratch, "build"), "--out", out, png],
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            words = [t.text for t in ET.parse(out).getroot().iter(SVG + "text")]
        self.assertIn("no measurement", words)
        self.assertIn("deflate vs zlib", words)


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
