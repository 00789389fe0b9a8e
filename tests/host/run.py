#!/usr/bin/env python3
"""Host tests: [kelvane] created, steered and fed frames in real Pd + Gem.

Every case runs in one headless Pd process (one patch, one chain per case,
cases one after another); a second process checks that kelvane cannot be
created without Gem. Ends with "N passed, N failed".
"""

import argparse
import os
import re
import struct
import sys
import tempfile
import zlib

from pdpatch import STATS_SELECTORS, Canvas, Runner, loads, patch, run_pd, segments

WHITE4, CLEAR4 = [255] * 4, [0] * 4
WHITE2, CLEAR2 = [255] * 2, [0] * 2


def rgba(*pixels):
    """Bytes of RGBA depth pixels given as depth or (depth, label)."""
    out = []
    for i, p in enumerate(pixels):
        depth, label = p if isinstance(p, tuple) else (p, 0)
        out += [depth >> 8, depth & 0xFF, label, 10 + i]  # alpha marks the pixel
    return out


def yuv(*depths):
    out = []
    for d in depths:
        out += [d >> 8, d & 0xFF]
    return out


def chunks(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


def outcome(pixels, clear, white, out_of_band, passing):
    """Expected bytes: `pixels` is a list of (bytes, verdict) with verdict
    'out', 'trim', 'pass'; passing is None (unchanged), or a byte value."""
    res = []
    for px, verdict in pixels:
        if verdict == "out":
            res += out_of_band
        elif verdict == "trim":
            res += clear
        else:
            res += px if passing is None else passing
    return res


class Case:
    """A sequence of steps on one or more chains. A step is:
    ("msg", chain, "selector value"), ("inlet", chain, k, value),
    ("src", chain, "message to the source"),
    ("frame", chain, format, width, height, bytes, expected bytes[, stats])
    (bytes None: render what the source holds; stats: the lines kelvane's
    numbers print for the frame, none where left out),
    ("null", chain, format, width, height),
    ("log", [expected kelvane log lines after the previous log step]),
    ("errors", [expected kelvane complaints after the previous errors step])."""

    def __init__(self, name, chains, steps, source="kvframe source"):
        self.name = name
        self.chains = chains  # {chain name suffix: creation arguments}
        self.steps = steps
        self.source = source


def band_frame(chain, pixels, verdicts, white=WHITE4, clear=CLEAR4, out=None, passing=None,
               still=False):
    data = rgba(*pixels)
    expected = outcome(zip(chunks(data, 4), verdicts), clear, white,
                       clear if out is None else out, passing)
    return ("frame", chain, "rgba", len(pixels), 1, None if still else data, expected)


def pd_floats(*values):
    """Numbers as Pd prints them: single precision, %g."""
    return " ".join("%g" % struct.unpack("f", struct.pack("f", v))[0] for v in values)


def stats_lines(width, pixels, passing):
    """What the numbers outlet prints for a frame of depths (or (depth,
    label)) whose pixels pass where `passing` says, through the fixed view:
    the means from the sums, in the order of arithmetic kelvane uses."""
    depths = [p[0] if isinstance(p, tuple) else p for p in pixels]
    kept = [(i % width, i // width, d) for i, d in enumerate(depths) if passing[i]]
    lines = ["count %d %d" % (len(kept), len(pixels))]
    if not kept:
        return lines
    slope_x = 1 / (640 / 1.111466646194458)
    slope_y = -1 / (480 / 0.833599984645844)
    offset_x, offset_y = -slope_x * 320 - 0.0, -slope_y * 240 - 0.0
    n = len(kept)
    total = sum(v for _, _, v in kept)
    along_x = sum(c * v for c, _, v in kept) + total
    along_y = sum(r * v for _, r, v in kept) + total
    lines.append("mean " + pd_floats(sum(c for c, _, _ in kept) / n, sum(r for _, r, _ in kept) / n,
                                     (slope_x * along_x + offset_x * total) / n,
                                     (slope_y * along_y + offset_y * total) / n, total / n))
    read = [(v, r, c) for c, r, v in kept if v > 0]
    if read:
        v, r, c = min(read)
        lines.append("nearest " + pd_floats(c, r, (slope_x * (c + 1) + offset_x) * v,
                                            (slope_y * (r + 1) + offset_y) * v, v))
    lines.append("bounds " + pd_floats(min(c for c, _, _ in kept), min(r for _, r, _ in kept),
                                       max(c for c, _, _ in kept), max(r for _, r, _ in kept)))
    return lines


def region_lines(width, pixels, regions):
    """What the regions print for a frame: `regions` lists, in the order
    they are reported, each region's id and the indices of its pixels."""
    lines = ["blobs %d" % len(regions)]
    for rid, members in regions:
        passing = [i in members for i in range(len(pixels))]
        numbers = dict(l.split(" ", 1) for l in stats_lines(width, pixels, passing))
        lines.append("blob %d %d %s" % (rid, len(members), numbers["mean"]))
        if "nearest" in numbers:
            lines.append("blob_nearest %d %s" % (rid, numbers["nearest"]))
        lines.append("blob_bounds %d %s" % (rid, numbers["bounds"]))
    return lines


def stats_frame(pixels, verdicts, width, fmt="rgba", **kwargs):
    """A frame of `width` columns and the numbers it gives."""
    passing = [v == "pass" for v in verdicts]
    height = len(pixels) // width
    if fmt == "yuv":
        data = yuv(*pixels)
        expected = outcome(zip(chunks(data, 2), verdicts), CLEAR2, WHITE2, CLEAR2, None)
    else:
        _, _, _, _, _, data, expected = band_frame("a", pixels, verdicts, **kwargs)
    return ("frame", "a", fmt, width, height, data, expected,
            stats_lines(width, pixels, passing))


def write_png(path, width, height, data):
    """An 8-bit RGBA PNG of the given bytes, as [pix_image] loads it."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    stride = 4 * width
    rows = b"".join(b"\0" + bytes(data[y * stride:(y + 1) * stride]) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# A still picture: [pix_image] hands its frame on once and again only when
# an object downstream asks for it, so each change must show by itself.
STILL = [500, 1000, 2000, 2500, (3500, 2)]


def still_case(png):
    def frame(verdicts, **kwargs):
        return band_frame("a", STILL, verdicts, still=True, **kwargs)
    mask = dict(passing=WHITE4)
    return Case("still_image", {"a": ""}, [
        ("src", "a", "thread 0"), ("src", "a", "open " + png),
        frame(["pass", "pass", "pass", "pass", "out"]),
        ("msg", "a", "lo_thresh 1500"), frame(["out", "out", "pass", "pass", "out"]),
        ("msg", "a", "hi_thresh 2200"), frame(["out", "out", "pass", "out", "out"]),
        ("msg", "a", "usercoloring 1"), frame(["out", "out", "pass", "out", "pass"]),
        ("msg", "a", "whitening 1"), frame(["out", "out", "pass", "out", "pass"], **mask),
        ("msg", "a", "invert 1"),
        frame(["out", "out", "pass", "out", "pass"], out=WHITE4, passing=CLEAR4),
        ("msg", "a", "invert 0"), frame(["out", "out", "pass", "out", "pass"], **mask),
        # 2000 lies at about X -1101, Y 830; the labelled 3500 at X -1915, Y 1453.
        ("msg", "a", "x_min -1500"), ("msg", "a", "trim 1"),
        frame(["out", "out", "pass", "out", "trim"], **mask),
        ("msg", "a", "x_min -2000"), frame(["out", "out", "pass", "out", "pass"], **mask),
        ("msg", "a", "x_max -1500"), frame(["out", "out", "trim", "out", "pass"], **mask),
        ("msg", "a", "x_max 2000"), frame(["out", "out", "pass", "out", "pass"], **mask),
        ("msg", "a", "y_max 1000"), frame(["out", "out", "pass", "out", "trim"], **mask),
        ("msg", "a", "y_max 2000"), frame(["out", "out", "pass", "out", "pass"], **mask),
        ("msg", "a", "y_min 1000"), frame(["out", "out", "trim", "out", "pass"], **mask),
        ("msg", "a", "trim 0"), frame(["out", "out", "pass", "out", "pass"], **mask),
        ("inlet", "a", 1, 0), frame(["out", "out", "pass", "out", "pass"]),
        ("inlet", "a", 2, 2100), frame(["out", "out", "out", "out", "pass"]),
        ("inlet", "a", 3, 2600), frame(["out", "out", "out", "pass", "pass"])],
        source="pix_image")


# A row of depths around the default band (10.1 .. 3000).
EDGES = [9, 10, 3000, 3001, 0, 1500]
EDGES_DEFAULT = ["out", "pass", "pass", "out", "out", "pass"]


def cases(work):
    c = []
    c.append(Case("create_none", {"a": ""}, [band_frame("a", EDGES, EDGES_DEFAULT)]))
    c.append(Case("create_one", {"a": "500"}, [
        band_frame("a", [499, 500, 3000, 3001], ["out", "pass", "pass", "out"])]))
    c.append(Case("create_two_near_zero", {"a": "0 900"}, [
        band_frame("a", [9, 10, 900, 901], ["out", "pass", "pass", "out"])]))
    c.append(Case("create_inverted_band", {"a": "800 200"}, [
        band_frame("a", [100, 200, 500, 800, 900], ["out"] * 5)]))
    # Negative creation limits are taken as they are: every depth lies above
    # the far limit -1, yet a labelled depth 0 still lies at or beyond -5.
    c.append(Case("create_negative", {"a": "-5 -1"}, [
        band_frame("a", [0, 100], ["out", "out"]),
        ("msg", "a", "usercoloring 1"),
        band_frame("a", [(0, 2), (100, 1), 7], ["pass", "pass", "out"])]))

    c.append(Case("lo_thresh", {"a": ""}, [
        ("msg", "a", "lo_thresh 500"),
        ("log", ["low threshold set to 500.000000"]),
        band_frame("a", [499, 500], ["out", "pass"]),
        ("msg", "a", "lo_thresh -1"),
        ("log", []),
        band_frame("a", [499, 500], ["out", "pass"]),
        ("msg", "a", "lo_thresh 10.9"),
        ("log", ["low threshold set to 10.900000"]),
        band_frame("a", [9, 10, 11], ["out", "pass", "pass"]),
        ("msg", "a", "lo_thresh 0"),
        ("log", ["low threshold set to 0.000000"]),
        band_frame("a", [0, 1], ["pass", "pass"])]))
    c.append(Case("hi_thresh", {"a": ""}, [
        ("msg", "a", "hi_thresh 900"),
        ("log", ["high threshold set to 900.000000"]),
        band_frame("a", [900, 901], ["pass", "out"]),
        ("msg", "a", "hi_thresh -1"),
        ("log", []),
        band_frame("a", [900, 901], ["pass", "out"]),
        ("msg", "a", "hi_thresh 20.7"),
        ("msg", "a", "lo_thresh 20.3"),
        ("log", ["high threshold set to 20.700001", "low threshold set to 20.299999"]),
        band_frame("a", [19, 20, 21], ["out", "pass", "out"])]))

    # The first pixel at depth 800 lies at about X -443, Y 332.
    def first_pixel(verdict):
        return band_frame("a", [800], [verdict])
    box = [("msg", "a", "trim 7"), first_pixel("pass")]
    for message, value, restore in [("y_max", 300, 2000), ("y_min", 340, -2000),
                                    ("x_min", -400, -2000), ("x_max", -500, 2000)]:
        box += [("msg", "a", "%s %s" % (message, value)), first_pixel("trim"),
                ("msg", "a", "%s %s" % (message, restore)), first_pixel("pass")]
    box += [("msg", "a", "y_max 300"), ("msg", "a", "trim 0"), first_pixel("pass"),
            ("msg", "a", "trim 1"), first_pixel("trim"), ("log", [])]
    c.append(Case("trim_box", {"a": ""}, box))
    # An inverted box holds nothing; out-of-band pixels are still cleared.
    c.append(Case("trim_empty_box", {"a": ""}, [
        ("msg", "a", "x_min 500"), ("msg", "a", "x_max 400"), ("msg", "a", "trim 1"),
        band_frame("a", [800, 1500, 5], ["trim", "trim", "out"])]))

    # Four pixels at depth 1000 in one row. Through "view 2 2 0 0" X is
    # (column / 2) x depth and Y -(row / 2) x depth: 500 .. 2000 and -500.
    # Under "fov 90 90" the axis lies at column 2 and row 0.5: X about
    # -500, 0, 500, 1000 and Y -1000.
    def row_of_four(verdicts, fmt="rgba"):
        if fmt == "yuv":
            data = yuv(*[1000] * 4)
            expected = outcome(zip(chunks(data, 2), verdicts), CLEAR2, WHITE2, CLEAR2, None)
            return ("frame", "a", "yuv", 4, 1, data, expected)
        return band_frame("a", [1000] * 4, verdicts)
    c.append(Case("camera", {"a": ""}, [
        ("msg", "a", "trim 1"), ("msg", "a", "x_min 1000"), ("msg", "a", "x_max 5000"),
        row_of_four(["trim"] * 4),  # the fixed view: every X about -550
        ("msg", "a", "view 2 2 0 0"), row_of_four(["trim", "trim", "pass", "pass"]),
        row_of_four(["trim", "trim", "pass", "pass"], "yuv"),
        ("msg", "a", "view"), row_of_four(["trim"] * 4),
        ("msg", "a", "view 2 2 0 0"), ("msg", "a", "y_min -900"),
        row_of_four(["trim", "trim", "pass", "pass"]),
        # Looking straight down, Y is about -1000 in every row.
        ("msg", "a", "tilt 90"), row_of_four(["trim"] * 4),
        ("msg", "a", "tilt 0"), row_of_four(["trim", "trim", "pass", "pass"]),
        ("msg", "a", "view 0"), row_of_four(["trim"] * 4),
        ("msg", "a", "fov 90 90"), ("msg", "a", "x_min -600"), ("msg", "a", "x_max 600"),
        ("msg", "a", "y_min -2000"), row_of_four(["pass", "pass", "pass", "trim"]),
        # Refused, each with a line: a focal length of 0, an angle of 0 or
        # 180, a tilt that is not finite, and messages of the wrong length.
        ("msg", "a", "view 0 2 0 0"), ("msg", "a", "fov 0 90"), ("msg", "a", "fov 90 180"),
        ("msg", "a", "view 1 2"), ("msg", "a", "fov 90"), ("msg", "a", "tilt 1e400"),
        ("errors", [VIEW_TAKES, FOV_TAKES, FOV_TAKES, VIEW_TAKES, FOV_TAKES,
                    "tilt takes the degrees the camera looks down (up when negative)"]),
        row_of_four(["pass", "pass", "pass", "trim"]),
        ("log", [])]))

    switches = []
    for value, on in [(0.5, True), (0.49, False), (1, True), (0, False)]:
        switches += [("msg", "a", "whitening %s" % value),
                     band_frame("a", [500, 5], ["pass", "out"],
                                passing=WHITE4 if on else None)]
    c.append(Case("whitening", {"a": ""}, switches))
    c.append(Case("invert", {"a": ""}, [
        ("msg", "a", "invert -1"),
        band_frame("a", [500, 5], ["pass", "out"]),
        ("msg", "a", "invert 1"),
        band_frame("a", [500, 5], ["pass", "out"], out=WHITE4),
        ("msg", "a", "whitening 1"),
        band_frame("a", [500, 5], ["pass", "out"], out=WHITE4, passing=CLEAR4),
        ("msg", "a", "trim 1"), ("msg", "a", "y_max 300"),
        band_frame("a", [800, 5], ["trim", "out"], out=WHITE4, passing=CLEAR4)]))
    c.append(Case("usercoloring", {"a": ""}, [
        band_frame("a", [(4000, 3), (5, 3), 4000], ["out", "out", "out"]),
        ("msg", "a", "usercoloring 1"),
        band_frame("a", [(4000, 3), (5, 3), 4000], ["pass", "out", "out"]),
        ("msg", "a", "usercoloring 0.2"),
        band_frame("a", [(4000, 3)], ["out"])]))

    c.append(Case("inlets", {"a": ""}, [
        ("inlet", "a", 1, 1),
        band_frame("a", [500, 5], ["pass", "out"], passing=WHITE4),
        ("inlet", "a", 1, 0),
        ("inlet", "a", 2, 600),
        ("log", ["low threshold set to 600.000000"]),
        band_frame("a", [599, 600], ["out", "pass"]),
        ("inlet", "a", 2, -3),
        ("log", []),
        band_frame("a", [599, 600], ["out", "pass"]),
        ("inlet", "a", 3, 700),
        ("log", ["high threshold set to 700.000000"]),
        band_frame("a", [700, 701], ["pass", "out"])]))

    # Gem's own switch: a float 0 at the left inlet leaves frames alone.
    c.append(Case("gem_off_switch", {"a": ""}, [
        ("msg", "a", "0"),
        band_frame("a", [500, 5], ["pass", "pass"]),
        ("frame", "a", "yuv", 1, 1, yuv(5), yuv(5)),
        ("msg", "a", "1"),
        band_frame("a", [500, 5], ["pass", "out"])]))
    c.append(Case("yuv", {"a": ""}, [
        ("frame", "a", "yuv", 4, 1, yuv(9, 10, 3000, 3001), CLEAR2 + yuv(10, 3000) + CLEAR2),
        ("msg", "a", "invert 1"), ("msg", "a", "usercoloring 1"),
        ("frame", "a", "yuv", 4, 1, yuv(9, 10, 3000, 3001), CLEAR2 + yuv(10, 3000) + CLEAR2),
        ("msg", "a", "whitening 1"),
        ("frame", "a", "yuv", 2, 2, yuv(9, 10, 3000, 3001), CLEAR2 + WHITE2 + WHITE2 + CLEAR2),
        ("msg", "a", "trim 1"), ("msg", "a", "y_max 300"),
        ("frame", "a", "yuv", 1, 1, yuv(800), CLEAR2)]))
    c.append(Case("null_frame", {"a": ""}, [
        ("frame", "a", "rgba", 2, 1, rgba(500, 5), rgba(500) + CLEAR4),
        ("null", "a", "rgba", 2, 1),
        ("frame", "a", "rgba", 2, 1, rgba(5, 500), CLEAR4 + rgba(5, 500)[4:])]))
    c.append(Case("two_instances", {"a": "", "b": ""}, [
        ("msg", "a", "lo_thresh 500"), ("msg", "a", "whitening 1"),
        ("log", ["low threshold set to 500.000000"]),
        band_frame("a", [100, 600], ["out", "pass"], passing=WHITE4),
        band_frame("b", [100, 600], ["pass", "pass"])]))

    # The numbers: with `stats` on, after each frame; whitening and invert
    # change the bytes, not what passes.
    scene = [500, 5, 800, (4000, 3), 1200, 3000, 3001, 800]
    verdicts = ["pass", "out", "pass", "out", "pass", "pass", "out", "pass"]
    labelled = ["pass", "out", "pass", "pass", "pass", "pass", "out", "pass"]
    c.append(Case("stats", {"a": ""}, [
        band_frame("a", scene, verdicts),
        ("msg", "a", "stats 1"),
        stats_frame(scene, verdicts, 4),
        ("msg", "a", "usercoloring 1"),
        stats_frame(scene, labelled, 4),
        ("msg", "a", "whitening 1"), ("msg", "a", "invert 1"),
        stats_frame(scene, labelled, 4, out=WHITE4, passing=CLEAR4),
        ("msg", "a", "invert 0"), ("msg", "a", "whitening 0"), ("msg", "a", "usercoloring 0"),
        stats_frame([500, 5, 800, 4000, 1200, 3000, 3001, 800], verdicts, 2, fmt="yuv"),
        # Below every row's Y: nothing passes.
        ("msg", "a", "trim 1"), ("msg", "a", "y_max 0"),
        stats_frame(scene, ["out", "out", "trim", "out", "trim", "trim", "out", "trim"], 4),
        ("msg", "a", "trim 0"), ("msg", "a", "lo_thresh 0"),
        # Passing pixels without a reading: no nearest one.
        stats_frame([0, 0, 5000], ["pass", "pass", "out"], 3),
        ("null", "a", "rgba", 3, 1),
        ("msg", "a", "stats 0"),
        band_frame("a", scene, ["pass"] * 3 + ["out", "pass", "pass", "out", "pass"]),
        ("log", ["low threshold set to 0.000000"])]))

    # The regions: two figures of 3 pixels (the first in buffer order
    # reported first), then the second grown to 4 and moved a column, which
    # keeps its id and is reported first; after the numbers when `stats` is
    # on too. A refused value leaves the setting and says why.
    figures = [1000, 1000, 0, 0, 2000, 2000,
               1000, 0, 0, 0, 0, 2000]
    moved = [1000, 1000, 0, 2000, 2000, 0,
             1000, 0, 0, 2000, 2000, 0]
    def regions_frame(pixels, regions, stats=False):
        passing = [p >= 10 for p in pixels]
        verdicts = ["pass" if p else "out" for p in passing]
        lines = stats_lines(6, pixels, passing) if stats else []
        frame = stats_frame(pixels, verdicts, 6, fmt="yuv")
        return frame[:7] + (lines + region_lines(6, pixels, regions),)
    c.append(Case("regions", {"a": ""}, [
        ("msg", "a", "blobs 5"), ("msg", "a", "blob_min 2"),
        regions_frame(figures, [(1, {0, 1, 6}), (2, {4, 5, 11})]),
        ("msg", "a", "blobs -1"), ("msg", "a", "blob_keep -2"),
        ("errors", ["blobs takes the most regions to report, 0 (off) or more",
                    "blob_keep takes the frames a region's id is kept for, 0 or more"]),
        ("msg", "a", "stats 1"),
        regions_frame(moved, [(2, {3, 4, 9, 10}), (1, {0, 1, 6})], stats=True),
        ("msg", "a", "blob_min 4"), ("msg", "a", "stats 0"),
        regions_frame(moved, [(2, {3, 4, 9, 10})]),
        ("msg", "a", "blobs 0"),
        stats_frame(moved, ["pass" if p >= 10 else "out" for p in moved], 6, fmt="yuv")[:7],
        # On again: ids afresh.
        ("msg", "a", "blobs 1"), ("msg", "a", "blob_min 1"),
        regions_frame(moved, [(1, {3, 4, 9, 10})])]))

    # Speckles: a region of one pixel cleared and not counted, with the
    # regions off; refused below 0; 0 lets it be again.
    specked = [1000, 1000, 0, 0, 0, 2000,
               1000, 0, 0, 0, 0, 0]
    speck_free = ["pass", "pass", "out", "out", "out", "out",
                  "pass", "out", "out", "out", "out", "out"]
    c.append(Case("speckles", {"a": ""}, [
        ("msg", "a", "stats 1"), ("msg", "a", "speckles 2"),
        stats_frame(specked, speck_free, 6, fmt="yuv"),
        ("msg", "a", "speckles -1"),
        ("errors", ["speckles takes the fewest pixels of a region kept, 0 (off) or more"]),
        stats_frame(specked, speck_free, 6, fmt="yuv"),
        ("msg", "a", "speckles 0"),
        stats_frame(specked, ["pass" if p >= 10 else "out" for p in specked], 6, fmt="yuv")]))

    # The background: learned from two frames (which pass as without one),
    # "learned" after the second; then a margin of 50 keeps only what stands
    # that far in front of it, a pixel without one by the band alone, in the
    # bytes and the numbers. Refused values say why; learn 0 forgets.
    learning = [(1000, 2000, 0, 1500), (1000, 2100, 0, 0)]
    in_front = [900, 2100, 500, 1500]
    c.append(Case("background", {"a": ""}, [
        ("msg", "a", "learn 2"),
        band_frame("a", list(learning[0]), ["pass", "pass", "out", "pass"]),
        band_frame("a", list(learning[1]), ["pass", "pass", "out", "out"]) + (["learned 3 4"],),
        ("msg", "a", "foreground 50"), ("msg", "a", "stats 1"),
        stats_frame(in_front, ["pass", "out", "pass", "out"], 4),
        ("msg", "a", "foreground -1"), ("msg", "a", "learn -2"),
        ("errors", ["foreground takes the margin in front of the background, 0 (off) or more",
                    "learn takes the frames to learn the background from, 0 (forget it) or more"]),
        stats_frame(in_front, ["pass", "out", "pass", "out"], 4),
        ("msg", "a", "learn 0"),
        stats_frame(in_front, ["pass", "pass", "pass", "pass"], 4)]))

    # Steadying: hysteresis keeps a pixel that was in the band within 100 of
    # it, a pixel that was not enters by the band alone; holes stand in a
    # pixel's last reading for 2 frames, its bytes written with it.
    def filled(depths, shown, fmt="rgba"):
        """A frame whose pixels show the depths in `shown`, cleared at None."""
        if fmt == "yuv":
            return ("frame", "a", "yuv", len(depths), 1, yuv(*depths),
                    yuv(*[d or 0 for d in shown]))
        pixels = chunks(rgba(*[d or 0 for d in shown]), 4)
        expected = [CLEAR4 if d is None else px for px, d in zip(pixels, shown)]
        return ("frame", "a", "rgba", len(depths), 1, rgba(*depths), sum(expected, []))
    c.append(Case("steady", {"a": "1000 2000"}, [
        ("msg", "a", "hysteresis 100"),
        band_frame("a", [1500, 950, 2050, 900], ["pass", "out", "out", "out"]),
        band_frame("a", [950, 950, 2050, 1100], ["pass", "out", "out", "pass"]),
        band_frame("a", [899, 1950, 2100, 2099], ["out", "pass", "out", "pass"]),
        ("msg", "a", "hysteresis -5"),
        band_frame("a", [950, 1950, 2100, 2100], ["out", "pass", "out", "pass"]),
        ("msg", "a", "hysteresis 0"),
        band_frame("a", [1500, 950], ["pass", "out"]),
        ("msg", "a", "holes 2.9"), ("msg", "a", "holes -1"),
        ("errors", ["hysteresis takes the depth a pixel in the band may stray beyond it, 0 (off) "
                    "or more",
                    "holes takes the frames a pixel's last reading stands in for, 0 (off) or more"]),
        band_frame("a", [1500, 2500], ["pass", "out"]),
        filled([0, 0], [1500, None]),
        filled([0, 0], [1500, None]),
        band_frame("a", [0, 0], ["out", "out"]),
        band_frame("a", [1200, 0], ["pass", "out"]),
        ("null", "a", "rgba", 2, 1),
        filled([0, 0], [1200, None]),
        # Another format starts from nothing.
        filled([1300, 0], [1300, None], "yuv"),
        filled([0, 0], [1300, None], "yuv"),
        ("msg", "a", "holes 0"),
        band_frame("a", [0, 1500], ["out", "pass"]),
        ("log", [])]))

    # Frames of other formats go on untouched; Gem's complaint about one
    # comes once, and again only after a frame taken or one of another
    # format.
    def foreign(fmt, data):
        return ("frame", "a", fmt, len(data) // (1 if fmt == "grey" else 3), 1, data, data)
    grey, rgb = [5, 200, 7, 0], [1, 2, 3, 250, 251, 252]
    c.append(Case("formats", {"a": ""}, [
        foreign("grey", grey), foreign("grey", grey), foreign("grey", grey),
        ("errors", ["cannot handle Grey image"]),
        band_frame("a", [500, 5], ["pass", "out"]),
        foreign("grey", grey), foreign("rgb", rgb), foreign("rgb", rgb), foreign("grey", grey),
        ("errors", ["cannot handle Grey image", "cannot handle RGB image",
                    "cannot handle Grey image"])]))

    png = os.path.join(work, "still.png")
    write_png(png, len(STILL), 1, rgba(*STILL))
    c.append(still_case(png))
    return c


VIEW_TAKES = "view takes fx fy cx cy (pixels, fx and fy above 0), or nothing"
FOV_TAKES = "fov takes the angles across and up, in degrees, each above 0 and below 180"
KELVANE_LOG = re.compile(r"^verbose\(\d+\): \[kelvane\]: (.*)$")
KELVANE_ERROR = re.compile(r"^error: \[kelvane\]: (.*)$")
PROBLEM = re.compile(r"couldn't create|^error|Segmentation|Aborted")
# Gem's own complaint when it meets a frame without pixels, which is what a
# "null" step feeds on purpose.
GEM_NULL_FRAME = "error: GEM: Someone sent a bogus pointer to copy2ImageStruct"


def probe_line(lines, chain):
    prefix = "OUT_%s: " % chain
    found = [l[len(prefix):] for l in lines if l.startswith(prefix)]
    return [f[5:] if f.startswith("list ") else f for f in found]


STATS_LINE = re.compile(r"^STATS_(.*?)_(%s): (?:list )?(.*)$" %
                        "|".join(STATS_SELECTORS + ["other"]))


def stats_of(lines, chain):
    """The numbers a chain printed, as "selector values" again."""
    found = [STATS_LINE.match(l) for l in lines]
    return ["%s %s" % (m.group(2), m.group(3)) for m in found if m and m.group(1) == chain]


def build_main_patch(all_cases):
    main = Canvas()
    main.receiver("win", main.obj("gemwin"))
    subs = []
    commands = ["win create"]
    for case in all_cases:
        for chain, arguments in case.chains.items():
            main.chain(chain + "_" + case.name, arguments, case.source)
        for i, step in enumerate(case.steps):
            commands.append("mark %s.%d" % (case.name, i))
            kind, chain = step[0], step[1] if len(step) > 1 else None
            name = "%s_%s" % (chain, case.name)
            if kind == "msg":
                commands.append("kv_%s %s" % (name, step[2]))
            elif kind == "inlet":
                commands.append("kvi%d_%s %s" % (step[2], name, step[3]))
            elif kind == "src":
                commands.append("src_%s %s" % (name, step[2]))
            elif kind == "frame":
                _, _, fmt, w, h, data = step[:6]
                if data is not None:
                    commands.append("src_%s frame %s %d %d %s" % (name, fmt, w, h,
                                                                  " ".join(map(str, data))))
                commands.append("gh_%s bang" % name)
            elif kind == "null":
                commands.append("src_%s null" % name)
                commands.append("gh_%s bang" % name)
    # Deleting an object while Pd runs: a chain in a subpatch renders,
    # is cleared, and kelvane is created and deleted again by messages.
    sub = Canvas("deletion")
    sub.chain("deleted")
    subs.append(sub)
    commands += ["mark deletion.0",
                 "src_deleted frame rgba 1 1 0 5 0 0", "gh_deleted bang",
                 "pd-deletion clear",
                 "pd-deletion obj 10 10 kelvane 500", "pd-deletion clear",
                 "pd-deletion obj 10 10 kelvane", "pd-deletion clear"]
    commands += ["mark end", "win destroy", "pd quit"]
    main.connect(main.obj("r mark"), 0, main.obj("print MARK"), 0)
    return patch(main, subs, commands)


def check_main(runner, all_cases, lines):
    seg = segments(lines)
    expected_errors = []
    for case in all_cases:
        pending_logs, pending_errors = [], []
        for i, step in enumerate(case.steps):
            here = seg.get("%s.%d" % (case.name, i))
            label = "%s step %d (%s)" % (case.name, i, step[0])
            if here is None:
                runner.check(label, False, "never reached")
                continue
            pending_logs += [m.group(1) for m in map(KELVANE_LOG.match, here) if m]
            pending_errors += [m.group(0) for m in map(KELVANE_ERROR.match, here) if m]
            if step[0] == "errors":
                got = [KELVANE_ERROR.match(l).group(1) for l in pending_errors]
                runner.check(label, got == step[1], "complained %r, expected %r" % (got, step[1]))
                expected_errors += pending_errors
                pending_errors = []
            elif step[0] == "log":
                runner.check(label, pending_logs == step[1],
                             "logged %r, expected %r" % (pending_logs, step[1]))
                pending_logs = []
            elif step[0] == "frame":
                _, chain, fmt, w, h, _, expected = step[:7]
                got = probe_line(here, chain + "_" + case.name)
                want = "%s %d %d %s" % (fmt, w, h, " ".join(map(str, expected)))
                runner.check(label, got == [want], "got %r, expected %r" % (got, want))
                numbers = stats_of(here, chain + "_" + case.name)
                want = step[7] if len(step) > 7 else []
                runner.check(label + " numbers", numbers == want,
                             "printed %r, expected %r" % (numbers, want))
            elif step[0] == "null":
                _, chain, fmt, w, h = step
                got = probe_line(here, chain + "_" + case.name)
                want = "%s %d %d null" % (fmt, w, h)
                runner.check(label, got == [want], "got %r, expected %r" % (got, want))
                numbers = stats_of(here, chain + "_" + case.name)
                runner.check(label + " numbers", numbers == [], "printed %r" % numbers)
    deleted = seg.get("deletion.0")
    runner.check("deletion renders, then the cleared chain is gone",
                 deleted is not None and probe_line(deleted, "deleted") == ["rgba 1 1 0 0 0 0"],
                 repr(deleted))
    runner.check("Pd runs on after deletions", "end" in seg)
    null_steps = ["%s.%d" % (case.name, i) for case in all_cases
                  for i, step in enumerate(case.steps) if step[0] == "null"]
    expected = [l for mark in null_steps for l in seg.get(mark, []) if l == GEM_NULL_FRAME]
    problems = [l for l in lines if PROBLEM.search(l)]
    for l in expected + expected_errors:
        problems.remove(l)
    runner.check("no error or failed creation in the log", not problems, repr(problems[:5]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--external", required=True, help="folder of kelvane.pd_linux")
    parser.add_argument("--fixture", required=True, help="folder of kvframe.pd_linux")
    parser.add_argument("--keep", action="store_true", help="keep the patches and logs")
    parser.add_argument("--expect-binary",
                        help="the file name of kelvane's binary that Pd must load, e.g. kelvane.l_arm")
    args = parser.parse_args()
    paths = [os.path.abspath(args.external), os.path.abspath(args.fixture)]
    runner = Runner()
    work = tempfile.mkdtemp(prefix="kelvane-host-")

    all_cases = cases(work)
    main_patch = os.path.join(work, "host.pd")
    with open(main_patch, "w") as f:
        f.write(build_main_patch(all_cases))
    code, lines = run_pd(main_patch, paths)
    with open(os.path.join(work, "host.log"), "w") as f:
        f.write("\n".join(lines))
    runner.check("Pd exits cleanly", code == 0, "exit code %d" % code)
    if args.expect_binary:
        runner.check("Pd loads " + args.expect_binary, loads(lines, args.expect_binary),
                     repr([l for l in lines if "kelvane." in l and "succeeded" in l]))
    check_main(runner, all_cases, lines)

    # Without Gem loaded first, kelvane cannot be created.
    no_gem = os.path.join(work, "nogem.pd")
    canvas = Canvas()
    canvas.obj("kelvane")
    with open(no_gem, "w") as f:
        f.write(patch(canvas, [], ["pd quit"], declare=""))
    _, lines = run_pd(no_gem, paths)
    runner.check("without Gem, creation fails", any("couldn't create" in l for l in lines))

    if args.keep or runner.failed:
        print("patches and logs kept in " + work)
    return runner.finish()


if __name__ == "__main__":
    sys.exit(main())
