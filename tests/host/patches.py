#!/usr/bin/env python3
"""The help patch and the demo open headless in real Pd + Gem and work.

The help patch must send every message to kelvane and feed each extra inlet.
It is opened beside a small driver that opens its window (through the
patch's own receiver), lets the clip play for a moment and quits.
KELVANE_PD names another Pd to run it in (another platform's, say). The
demo must run clean and its picture for one frame and setting must equal
the core's result for the same input (it checks that itself).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

from pdpatch import Canvas, Runner, loads, run_pd

PLAY_MS = 1500
PROBLEM = ("error", "couldn't create")
SELECTORS = {"lo_thresh", "hi_thresh", "x_min", "x_max", "y_min", "y_max", "whitening", "trim",
             "invert", "usercoloring", "view", "fov", "tilt", "stats", "hysteresis", "holes",
             "blobs", "blob_gap", "blob_min", "blob_reach", "blob_keep", "speckles",
             "learn", "foreground"}
EXTRA_INLETS = 3
# Records of a canvas that are not boxes and take no number.
NOT_BOXES = {"declare", "connect", "coords", "f"}


def top_canvas(text):
    """The boxes of a patch's top canvas as (kind, words) in Pd's
    numbering, and its connections as (source, outlet, sink, inlet)."""
    boxes, connections, depth = [], [], 0
    for record in re.split(r"(?<!\\);\s*\n", text):
        words = record.split()
        if not words:
            continue
        if words[0] == "#N" and words[1] == "canvas":
            depth += 1
        elif words[0] == "#X" and words[1] == "restore":
            depth -= 1
            if depth == 1:
                boxes.append(("restore", words[4:]))
        elif depth == 1 and words[0] == "#X":
            if words[1] == "connect":
                connections.append(tuple(int(w) for w in words[2:6]))
            elif words[1] not in NOT_BOXES:
                boxes.append((words[1], words[4:]))
    return boxes, connections


# The receiver the help's subpatches send kelvane's messages to.
HELP_RECEIVER = "kelvane-help-kv"


def help_reaches_everything(path):
    """What the help patch sends into the [kelvane] of its chain: the
    selectors of the message boxes at the left inlet and, where
    [r kelvane-help-kv] feeds it, of those sent to that receiver from any
    canvas; and whether each extra inlet is fed."""
    with open(path) as f:
        text = f.read()
    boxes, connections = top_canvas(text)
    chain = [i for i, (kind, words) in enumerate(boxes)
             if kind == "obj" and words[:1] == ["kelvane"] and any(c[2] == i for c in connections)]
    if len(chain) != 1:
        return set(), False
    selectors = set()

    def add(message):
        for one in message.split("\\,"):
            selectors.update(one.split()[:1])
    received = False
    for source, _, sink, inlet in connections:
        kind, words = boxes[source]
        if sink == chain[0] and inlet == 0 and kind == "msg":
            add(" ".join(words))
        received |= (sink == chain[0] and inlet == 0 and kind == "obj" and
                     words == ["r", HELP_RECEIVER])
    if received:
        for record in re.split(r"(?<!\\);\s*\n", text):
            words = record.split()
            if words[:2] != ["#X", "msg"]:
                continue
            for part in " ".join(words[4:]).split("\\;")[1:]:
                target = part.split()
                if target[:1] == [HELP_RECEIVER]:
                    add(" ".join(target[1:]))
    fed = all(any(c[2] == chain[0] and c[3] == k for c in connections)
              for k in range(1, EXTRA_INLETS + 1))
    return selectors, fed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True,
                        help="folder of the help patch, the external and the clip")
    parser.add_argument("--kvclip", help="the kvclip tool; without it the demo is not run")
    parser.add_argument("--expect-binary",
                        help="the file name of kelvane's binary that Pd must load")
    args = parser.parse_args()
    top = os.path.abspath(args.top)
    work = tempfile.mkdtemp(prefix="kelvane-patches-")
    runner = Runner()
    check = runner.check

    selectors, fed = help_reaches_everything(os.path.join(top, "kelvane-help.pd"))
    check("the help patch sends every message to kelvane's left inlet", selectors >= SELECTORS,
          "missing %s" % sorted(SELECTORS - selectors))
    check("the help patch feeds each extra inlet", fed)

    # Half way, the room clip through the receivers its [pd room] sends to.
    driver = Canvas()
    start = driver.obj("loadbang")
    open_box = driver.add("msg", "\\; kelvane-help-gemwin create")
    half = driver.obj("delay %d" % (PLAY_MS // 2))
    room_box = driver.add("msg", "\\; kelvane-help-clip open kelvane-clip/room-*.png 19 "
                          "\\; kelvane-help-frames 20 \\; kelvane-help-kv tilt 20")
    wait = driver.obj("delay %d" % PLAY_MS)
    quit_box = driver.add("msg", "\\; kelvane-help-gemwin destroy \\; pd quit")
    driver.connect(start, 0, open_box, 0)
    driver.connect(start, 0, half, 0)
    driver.connect(half, 0, room_box, 0)
    driver.connect(start, 0, wait, 0)
    driver.connect(wait, 0, quit_box, 0)
    driver_path = os.path.join(work, "driver.pd")
    with open(driver_path, "w") as f:
        f.write("\n".join([driver.text()] + [""]))
    code, lines = run_pd([os.path.join(top, "kelvane-help.pd"), driver_path], [top])
    problems = [l for l in lines if l.startswith(PROBLEM[0]) or PROBLEM[1] in l]
    check("the help patch opens without an error", code == 0 and not problems,
          repr(problems[:3]))
    check("the help patch loads the clip", any("loaded images" in l and "kelvane-clip" in l
                                                for l in lines))
    check("the help patch plays the room clip", any("loaded images" in l and "room-" in l
                                                    for l in lines))
    # Gem's X11 window says when it has a context; its Windows one speaks
    # only of failures, which count as problems above.
    windows_backend = loads(lines, "gemw32window.dll")
    check("the help patch opens its window", any("Direct Rendering" in l for l in lines) or
          (windows_backend and not problems))
    if args.expect_binary:
        check("Pd loads " + args.expect_binary, loads(lines, args.expect_binary))

    if not args.kvclip:
        return runner.finish()
    demo = subprocess.run([sys.executable, os.path.join(top, "demo", "run-demo.py"),
                           "--external", top, "--clip", os.path.join(top, "kelvane-clip"),
                           "--kvclip", args.kvclip, "--out", os.path.join(work, "demo")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    output = demo.stdout.decode()
    check("the demo runs and its picture equals the core's result", demo.returncode == 0,
          output[-500:])
    if runner.failed:
        print("files kept in " + work)
    return runner.finish()


if __name__ == "__main__":
    sys.exit(main())
