#!/usr/bin/env python3
"""vekpng-bench levels: its CSV rows, which the levels chart is drawn from.

  bench_levels_csv_test.py --bench PATH [unittest arguments]

One run over a small picture: one row per subject and level, each with the
command `levels`, the file `total`, the peer SUBJECT-LEVEL, that subject's
MB/s, a peer speed of 0, the size geomean against libpng-6 to four
decimals (1.0000 for libpng-6 itself), the total bytes and a peer size of
0, and no note.
"""
import csv
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

BENCH = None
HEADER = ["command", "file", "peer", "ours_mbps", "peer_mbps", "ratio", "ours_bytes", "peer_bytes", "note"]


def picture_png(width=96, height=24):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x * 7 + y * 3 + (x * y) % 5) & 255 for x in range(width * 3))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class LevelsCsv(unittest.TestCase):
    def test_one_row_per_subject_and_level_in_the_chart_columns(self):
        with tempfile.TemporaryDirectory() as scratch:
            png, out = os.path.join(scratch, "picture.png"), os.path.join(scratch, "levels.csv")
            with open(png, "wb") as f:
                f.write(picture_png())
            run = subprocess.run([BENCH, "--csv", out, "levels", "--rounds=1", "--ours=1,6", "--libpng=6,9",
                                  "--libdeflate=1", png], capture_output=True, text=True, timeout=300)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(out, newline="") as f:
                rows = list(csv.reader(f))
        self.assertEqual(rows[0], HEADER)
        peers = [row[2] for row in rows[1:]]
        expected = ["ours-1", "ours-6", "libpng-6", "libpng-9"]
        if "levels dominated: libdeflate" in run.stdout and "libdeflate: skipped" not in run.stdout:
            expected.append("libdeflate-1")
        self.assertEqual(peers, expected)
        for row in rows[1:]:
            command, file, peer, ours_mbps, peer_mbps, ratio, ours_bytes, peer_bytes, note = row
            self.assertEqual((command, file, peer_mbps, peer_bytes, note), ("levels", "total", "0.00", "0", ""), row)
            self.assertGreater(float(ours_mbps), 0, row)
            self.assertRegex(ratio, r"^\d+\.\d{4}$", row)
            self.assertGreater(int(ours_bytes), 0, row)
            self.assertIn("levels %s %s: " % tuple(peer.rsplit("-", 1)), run.stdout)
        self.assertEqual(rows[1 + peers.index("libpng-6")][5], "1.0000")


if __name__ == "__main__":
    if "--bench" in sys.argv:
        at = sys.argv.index("--bench")
        BENCH = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    if not BENCH:
        sys.exit("usage: bench_levels_csv_test.py --bench PATH")
    unittest.main()
