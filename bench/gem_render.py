"""kelvane through Gem's render message, in real Pd: each still mode and the
moving box, against the in-place touch of the same frame in the same run.

A chain per mode, [gemhead] -> [kvframe source] -> [kvframe start] ->
[kelvane] -> [kvframe stop], and one with [kvframe touch] in kelvane's
place, each rendered by bangs to its [gemhead]: what is timed is what Gem
does between the two clocks (kelvane's render and the pass). Each round
renders every chain in turn; a mode's figure is the median over the rounds
of its fastest frame against the touch's fastest frame of the same round,
the better of two runs, the externals taking turns.

  python3 bench/gem_render.py --externals DIR[,DIR...] --fixture DIR

Each folder of --externals holds a kelvane.pd_linux (one per instruction
set, named by the folder), run in a Pd of its own.
"""

import argparse
import os
import re
import statistics
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "host"))
from pdpatch import Canvas, patch, run_pd  # noqa: E402

FRAMES = 100  # rendered a round, of each chain
ROUNDS = 3
RUNS = 2  # of each external, in turn: the better of its runs counts
CLIP_FRAME = os.path.join(os.path.dirname(__file__), "..", "kelvane-clip", "depth-0.png")
# The core benchmark's band and box (bench/stage.h).
BAND_AND_BOX = "lo_thresh 500, hi_thresh 3000, x_min -1000, x_max 1000, y_min -800, y_max 1200"
SWITCHES = ["whitening", "trim", "invert", "usercoloring"]
SIZES = [(640, 480), (1920, 1080)]


def png_rgba(path):
    """The pixels of an 8-bit RGBA PNG, row after row."""
    data = open(path, "rb").read()
    at, width, height, idat = 8, 0, 0, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6, "an 8-bit RGBA PNG"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride, out, previous = width * 4, bytearray(), bytearray(width * 4)
    for r in range(height):
        kind, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out += line
        previous = line
    return width, height, bytes(out)


def scaled(width, height, rgba, to_width, to_height):
    """The frame at another size, nearest pixel."""
    out = bytearray()
    for r in range(to_height):
        row = rgba[(r * height // to_height) * width * 4:]
        for c in range(to_width):
            at = (c * width // to_width) * 4
            out += row[at:at + 4]
    return bytes(out)


def yuv_of(rgba):
    """The depths as YUV pixels: bytes 0 and 1 of each RGBA pixel."""
    return b"".join(rgba[i:i + 2] for i in range(0, len(rgba), 4))


def modes():
    """(name, format, settings, moves): every still switch combination of
    each format, and the moving box."""
    out = []
    for fmt, count in (("rgba", 16), ("yuv", 4)):
        for s in range(count):
            name = "".join("%s%d" % ("wtiu"[b], s >> b & 1) for b in range(4))
            settings = ", ".join("%s %d" % (SWITCHES[b], s >> b & 1) for b in range(4))
            out.append(("%s/%s" % (fmt, name), fmt, settings, False))
        out.append(("%s/w0t1i0u0/x_min moving" % fmt, fmt, "trim 1", True))
    return out


def build(work, frames):
    main = Canvas()
    main.receiver("win", main.obj("gemwin"))
    commands = ["win create"]
    chains = []  # (key, size, fmt, mode or None for the touch)
    for (w, h) in SIZES:
        for fmt in ("rgba", "yuv"):
            chains.append(("touch_%s_%d" % (fmt, w), (w, h), fmt, None))
        for m in modes():
            chains.append(("m%d_%d" % (len(chains), w), (w, h), m[1], m))
    for key, (w, h), fmt, mode in chains:
        head = main.obj("gemhead")
        source = main.obj("kvframe source")
        start = main.obj("kvframe start")
        middle = main.obj("kvframe touch" if mode is None else "kelvane")
        stop = main.obj("kvframe stop")
        for a, b in ((head, source), (source, start), (start, middle), (middle, stop)):
            main.connect(a, 0, b, 0)
        main.receiver("src_" + key, source)
        main.receiver("kv_" + key, middle)
        main.receiver("stop_" + key, stop)
        main.connect(stop, 1, main.obj("print TIME_" + key), 0)
        # Each bang of loop_<key> renders FRAMES frames; the moving box
        # sets x_min before each (a number box dragged back and forth).
        loop = main.obj("until")
        main.receiver("loop_" + key, loop)
        render = loop
        if mode is not None and mode[3]:
            render = main.obj("t b b")
            main.connect(loop, 0, render, 0)
            count = main.obj("f")
            step = main.obj("+ 1")
            main.connect(render, 1, count, 0)
            main.connect(count, 0, step, 0)
            main.connect(step, 0, count, 1)
            phase = main.obj("expr abs($f1 % 128 - 64) * 3.7 - 1000")
            main.connect(count, 0, phase, 0)
            message = main.obj("list prepend x_min")
            main.connect(phase, 0, message, 0)
            trim = main.obj("list trim")
            main.connect(message, 0, trim, 0)
            main.connect(trim, 0, middle, 0)
        main.connect(render, 0, head, 0)
        commands.append("src_%s read %s %d %d %s" % (key, fmt, w, h, frames[(fmt, w)]))
        if mode is not None:
            commands += ["kv_%s %s" % (key, m) for m in (BAND_AND_BOX + ", " + mode[2]).split(", ")]
    for _ in range(ROUNDS):
        for key, _, _, _ in chains:
            commands += ["loop_%s %d" % (key, FRAMES), "stop_%s report" % key]
    commands += ["win destroy", "pd quit"]
    path = os.path.join(work, "gem-render.pd")
    with open(path, "w") as f:
        f.write(patch(main, [], commands))
    return path, chains


TIME = re.compile(r"^TIME_(\S+): (\d+) (\S+) (\S+)$")


def measure(external, fixture, work, frames):
    path, chains = build(work, frames)
    code, lines = run_pd(path, [external, fixture], timeout=1200)
    fastest = {}
    for line in lines:
        m = TIME.match(line)
        if m and int(m.group(2)) == FRAMES:
            fastest.setdefault(m.group(1), []).append(float(m.group(3)))
    if code != 0 or not fastest:
        sys.exit("Pd failed (%d):\n%s" % (code, "\n".join(lines[-20:])))
    rows = []
    for key, (w, h), fmt, mode in chains:
        if mode is None:
            continue
        touch = fastest["touch_%s_%d" % (fmt, w)]
        ratios = [t / u for t, u in zip(fastest[key], touch)]
        rows.append(("%dx%d/%s" % (w, h, mode[0]), statistics.median(fastest[key]),
                     statistics.median(touch), statistics.median(ratios)))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--externals", required=True)
    parser.add_argument("--fixture", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kelvane-gem-bench-")
    width, height, rgba = png_rgba(CLIP_FRAME)
    frames = {}
    for (w, h) in SIZES:
        pixels = rgba if (w, h) == (width, height) else scaled(width, height, rgba, w, h)
        for fmt, data in (("rgba", pixels), ("yuv", yuv_of(pixels))):
            frames[(fmt, w)] = os.path.join(work, "%s-%d.raw" % (fmt, w))
            with open(frames[(fmt, w)], "wb") as f:
                f.write(data)
    results = {}
    folders = [os.path.abspath(d) for d in args.externals.split(",")]
    for _ in range(RUNS):
        for folder in folders:
            rows = measure(folder, os.path.abspath(args.fixture), work, frames)
            name = os.path.basename(folder)
            if name in results:
                rows = [min(a, b, key=lambda row: row[3]) for a, b in zip(results[name], rows)]
            results[name] = rows
    names = list(results)
    print("\nThrough Gem's render message in Pd (the clip's frame 0, band 500 .. 3000,\n"
          "the bench's box): microseconds of the fastest of %d frames, the median of\n"
          "%d rounds, and x the in-place touch of the same frame in the same round"
          % (FRAMES, ROUNDS))
    print("%-38s" % "frame / switches (w t i u)" + "".join(" %8s %8s %7s" % (n, "touch", "x touch")
                                                         for n in names))
    for i, row in enumerate(results[names[0]]):
        print("%-38s" % row[0] + "".join(" %8.1f %8.1f %7.2f" % results[n][i][1:] for n in names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
