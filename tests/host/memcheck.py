#!/usr/bin/env python3
"""Bad input in the real host, under valgrind's memcheck.

One headless Pd with Gem runs a patch that creates and deletes 1,000
kelvane objects (huge creation arguments among them), sends every message
and extra inlet NaN, +inf, -inf, 1e30, -1e30 and -0 (computed in the
patch, as nothing else can type them; in every place of the camera's
messages too), and renders empty, tiny, long,
odd and 2048 x 2048 frames in RGBA and YUV, a grey and an RGB frame (which
must pass untouched) and a frame without pixels. It passes when Pd quits
cleanly and valgrind reports no invalid access, uninitialised use or leak
in a stack that runs through kelvane's code. Errors wholly inside Pd, Gem,
Mesa or X are theirs and not counted.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from pdpatch import Canvas, Runner, patch, segments

CREATIONS = 1000
SPECIAL_VALUES = {  # name: a Pd [expr] that yields it
    "nan": "log(-1)",
    "inf": "1e30*1e30",
    "minus_inf": "-1e30*1e30",
    "huge": "1e30",
    "minus_huge": "-1e30",
    "minus_zero": "-0.0",
}
SELECTORS = ["lo_thresh", "hi_thresh", "y_min", "y_max", "x_min", "x_max", "whitening", "trim",
             "invert", "usercoloring", "stats", "hysteresis", "holes"]
# The camera's messages with the value in every place, so that the frames
# after them go through odd cameras.
CAMERA_MESSAGES = ["view \\$1 \\$1 320 240", "view 500 500 \\$1 \\$1", "fov \\$1 50",
                   "fov 60 \\$1", "tilt \\$1"]
SMALL_FRAMES = [("rgba", 0, 0), ("rgba", 1, 1), ("rgba", 1, 4096), ("rgba", 4096, 1),
                ("rgba", 333, 7), ("yuv", 1, 1), ("yuv", 4096, 1), ("yuv", 1, 4096),
                ("yuv", 333, 7)]
LARGE_FRAMES = [("rgba", 2048, 2048), ("yuv", 2048, 2048)]
FOREIGN_FRAMES = [("grey", 333, 7), ("rgb", 333, 7)]


def build(work):
    main = Canvas()
    main.receiver("win", main.obj("gemwin"))
    main.connect(main.obj("r mark"), 0, main.obj("print MARK"), 0)

    # The chain, with a checksum on either side of kelvane.
    head = main.obj("gemhead")
    main.receiver("gh", head)
    source = main.obj("kvframe source")
    main.receiver("src", source)
    before = main.obj("kvframe checksum")
    mask = main.obj("kelvane")
    after = main.obj("kvframe checksum")
    main.connect(head, 0, source, 0)
    main.connect(source, 0, before, 0)
    main.connect(before, 0, mask, 0)
    main.connect(mask, 0, after, 0)
    main.connect(before, 1, main.obj("print BEFORE"), 0)
    main.connect(after, 1, main.obj("print AFTER"), 0)
    main.receiver("kv", mask)

    # Each special value goes to every message and every extra inlet.
    for name, expression in SPECIAL_VALUES.items():
        value = main.obj("expr %s" % expression)
        main.receiver("value_" + name, value)
        messages = ["%s \\$1" % selector for selector in SELECTORS] + CAMERA_MESSAGES
        spread = main.obj("t " + " ".join(["f"] * (len(messages) + 3)))
        main.connect(value, 0, spread, 0)
        outlet = 0
        for k in (3, 2, 1):  # [t] fires right to left: inlets last to first
            main.connect(spread, outlet, mask, k)
            outlet += 1
        for message in messages:
            box = main.add("msg", message)
            main.connect(spread, outlet, box, 0)
            main.connect(box, 0, mask, 0)
            outlet += 1

    # Creation and deletion, two objects a round.
    stress = Canvas("stress")
    loop = main.obj("until")
    main.receiver("create_many", loop)
    round_box = main.add("msg", "\\; pd-stress obj 10 10 kelvane 1e+30 -1e+30 \\; "
                         "pd-stress obj 10 40 kelvane -1e+38 3e+38 \\; pd-stress clear")
    main.connect(loop, 0, round_box, 0)

    commands = ["win create", "mark create", "create_many %d" % (CREATIONS // 2)]

    def frames(label, frame_list):
        for i, (fmt, w, h) in enumerate(frame_list):
            commands.append("mark %s.%s.%dx%d" % (label, fmt, w, h))
            commands.append("src pattern %s %d %d %d" % (fmt, w, h, i + 1))
            commands.append("gh bang")

    for name in SPECIAL_VALUES:
        commands.append("mark value.%s" % name)
        commands.append("value_%s bang" % name)
        frames(name, SMALL_FRAMES)
        # Now with every switch on, as NaN and 0 turn them off.
        for selector in ["whitening", "trim", "invert", "usercoloring"]:
            commands.append("kv %s 1" % selector)
        frames(name + "_on", SMALL_FRAMES)
        if name in ("nan", "huge"):
            frames(name + "_large", LARGE_FRAMES)
    frames("foreign", FOREIGN_FRAMES)
    commands += ["mark null", "src pattern rgba 64 64 9", "gh bang", "src null", "gh bang",
                 "mark end", "win destroy", "pd quit"]
    path = os.path.join(work, "memcheck.pd")
    with open(path, "w") as f:
        f.write(patch(main, [stress], commands))
    return path


def kelvane_errors(xml_path, external):
    """The errors whose stack runs through kelvane's code."""
    found = []
    for error in ET.parse(xml_path).getroot().iter("error"):
        objects = [frame.findtext("obj") or "" for frame in error.iter("frame")]
        if any(os.path.realpath(o) == external for o in objects):
            what = error.findtext("kind")
            text = error.findtext("what") or error.findtext("xwhat/text") or ""
            found.append("%s: %s" % (what, text))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--external", required=True)
    parser.add_argument("--fixture", required=True)
    args = parser.parse_args()
    external = os.path.realpath(os.path.join(args.external, "kelvane.pd_linux"))
    work = tempfile.mkdtemp(prefix="kelvane-memcheck-")
    patch_path = build(work)
    xml_path = os.path.join(work, "memcheck.xml")
    command = ["valgrind", "--xml=yes", "--xml-file=" + xml_path, "--leak-check=full",
               "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
               "--num-callers=40",
               "pd", "-nogui", "-nosound", "-noprefs", "-nrt", "-stderr", "-verbose",
               "-path", os.path.abspath(args.external), "-path", os.path.abspath(args.fixture),
               "-open", patch_path]
    proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=1800, env=dict(os.environ, LC_ALL="C"))
    lines = proc.stdout.decode("utf-8", "replace").splitlines()
    with open(os.path.join(work, "memcheck.log"), "w") as f:
        f.write("\n".join(lines))

    runner = Runner()
    check = runner.check
    seg = segments(lines)
    check("Pd quits cleanly under valgrind", proc.returncode == 0 and "end" in seg,
          "exit code %d" % proc.returncode)
    check("every object is created", not any("couldn't create" in l for l in lines))
    for fmt, w, h in FOREIGN_FRAMES:
        here = seg.get("foreign.%s.%dx%d" % (fmt, w, h), [])
        before = [l.split(": ", 1)[1] for l in here if l.startswith("BEFORE: ")]
        after = [l.split(": ", 1)[1] for l in here if l.startswith("AFTER: ")]
        check("a %s frame passes untouched" % fmt, before and before == after,
              "%r -> %r" % (before, after))
    # Refused values log nothing; accepted ones log as they are.
    def logged(name):
        return [l.split("]: ", 1)[1] for l in seg.get("value." + name, [])
                if l.startswith("verbose(4): [kelvane]: ")]
    for name in ("nan", "minus_inf", "minus_huge"):
        check("%s limits are refused without a word" % name, logged(name) == [], repr(logged(name)))
    inf_lines = ["high threshold set to inf", "low threshold set to inf"]
    check("+inf limits are taken", sorted(set(logged("inf"))) == inf_lines, repr(logged("inf")))
    errors = kelvane_errors(xml_path, external) if os.path.exists(xml_path) else ["no report"]
    check("no memory error or leak in kelvane's code", not errors, "; ".join(errors[:5]))
    if runner.failed or os.environ.get("KELVANE_KEEP"):
        print("patch, log and valgrind report kept in " + work)
    return runner.finish()


if __name__ == "__main__":
    sys.exit(main())
