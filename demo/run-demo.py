#!/usr/bin/env python3
"""The demo: the bundled clip through kelvane in real Pd + Gem, headless.

A few frames of the clip go through [kelvane] under several settings; each
result is saved by Gem itself ([pix_buffer] "save"), then laid out in a
contact sheet (input | mask | cleaned | trimmed, and a tilted camera's room:
input | band | y_min along the camera's axis | y_min with the tilt, a still
scene through a noisy sensor: input | mask | steadied mask | what flickers
in the mask from one frame to the next, the room's figures as regions,
boxed in the colour of their ids, in four frames of the room clip that
runs through in order, and a furnished room through a noisy sensor, its
background learned while it is empty: input | band | in front of the
background as a figure walks in, two frames, and a real sensor's frames
(tests/data/real-depth): input | mask | holes and speckles | in front of a
background learned on the two frames before). For a frame of two
settings the saved picture is compared with the core's own result on the
same input.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "host"))
from pdpatch import Canvas, patch, run_pd  # noqa: E402

FRAMES = {"depth": [0, 20, 40], "room": [0, 7, 14],  # of the 60 and the 20 frames
          "noisy": list(range(12)),  # every frame, in order: the mask's memory sees them all
          "furnished": [22, 25],
          "real": [0, 1, 2]}  # in order: the last is shown
# The regions see every frame of the room clip, in order, so that their ids
# last; four are shown.
ROOM_FRAMES = 20
# The furnished room: empty while its background is learned, then a figure
# walks in; the background sees every frame in order.
FURNISHED_EMPTY, FURNISHED_FRAMES = 20, 26
FURNISHED_SHOWN = [22, 25]
SETTING_FRAMES = {"regions": list(range(ROOM_FRAMES)),
                  "background": list(range(FURNISHED_FRAMES))}
REGION_FRAMES_SHOWN = [0, 6, 12, 18]
NOISY_FRAMES = 12
BOX = {"x_min": -900, "x_max": 900, "y_min": -700, "y_max": 900}
WIDE_BOX = {"x_min": -2000, "x_max": 2000, "y_min": -2000, "y_max": 2000}
# The room clip is seen from 2 m up through a camera tilted down by 20
# degrees: measured level with the floor ("tilt 20"), y_min 10 cm above it
# cuts the floor and keeps the figures; measured along the camera's axis,
# the same y_min cuts a slanted plane through them.
ROOM_TILT = 20
FLOOR_BOX = {"x_min": -2000, "x_max": 2000, "y_min": -1900, "y_max": 2000}
# A still scene through a noisy sensor, masked without and with the rules
# that keep the mask steady: a hysteresis of a few times the noise at the
# limits, and holes of up to 3 frames.
STEADY = {"hysteresis": 40, "holes": 3}
# The room's figures as regions: the floor cut by the box and the back wall
# by the far limit, so that each figure is a region of its own.
REGIONS = {"blobs": 8, "blob_min": 500}
# The furnished room in front of its background: a margin of a few times the
# sensor's noise, the holes filled.
BACKGROUND = {"foreground": 50, "holes": 3}
# A real sensor's table (tests/data/real-depth): holes filled and specks
# cleared, and the same in front of a background learned on the two frames
# before, where nothing new stands: what passes is the sensor's own noise.
REAL_FILES = ["pcl-table-000%d.be16" % i for i in range(3)]
REAL_CLEAN = {"holes": 3, "speckles": 50}
REAL_NEW = {"foreground": 40}
LEARN = {"background": "kv learn %d" % FURNISHED_EMPTY, "realnew": "kv learn 2"}
SETTINGS = [  # name, what it shows, clip, limits, switches, box, tilt[, rules]
    ("cleaned", "band only: 0.7 .. 2.5 m, the rest cleared", "depth", (700, 2500), {},
     WIDE_BOX, 0),
    ("mask", "the band as a white mask", "depth", (700, 2500), {"whitening": 1}, WIDE_BOX, 0),
    ("trimmed", "mask inside the trim box", "depth", (700, 2500),
     {"whitening": 1, "trim": 1}, BOX, 0),
    ("inverted", "invert: out of the band white", "depth", (700, 2500), {"invert": 1},
     WIDE_BOX, 0),
    ("user", "user colouring: the tracked user kept beyond 1.5 m", "depth", (700, 1500),
     {"usercoloring": 1}, WIDE_BOX, 0),
    ("room", "tilted camera: band only, 0.5 .. 6 m", "room", (500, 6000), {}, WIDE_BOX, 0),
    ("slanted", "y_min -1900 along the camera's axis: a slant", "room", (500, 6000),
     {"trim": 1}, FLOOR_BOX, 0),
    ("floor", "y_min -1900 with tilt 20: the floor cut", "room", (500, 6000),
     {"trim": 1}, FLOOR_BOX, ROOM_TILT),
    ("jittery", "a still scene, noisy sensor: mask 1 .. 2.5 m", "noisy", (1000, 2500),
     {"whitening": 1}, WIDE_BOX, 0),
    ("steady", "the same with hysteresis 40 and holes 3", "noisy", (1000, 2500),
     {"whitening": 1}, WIDE_BOX, 0, STEADY),
    ("regions", "the room's figures as regions (blobs 8), 0.5 .. 4 m", "room", (500, 4000),
     {"whitening": 1, "trim": 1}, FLOOR_BOX, ROOM_TILT, REGIONS),
    ("furnished", "a furnished room, noisy sensor: mask 0.5 .. 3 m", "furnished", (500, 3000),
     {"whitening": 1}, WIDE_BOX, 0),
    ("background", "the same in front of its background (foreground 50)", "furnished",
     (500, 3000), {"whitening": 1}, WIDE_BOX, 0, BACKGROUND),
    ("real", "a real sensor's table: mask 0.6 .. 1 m", "real", (600, 1000),
     {"whitening": 1}, WIDE_BOX, 0),
    ("realclean", "the same with holes 3 and speckles 50", "real", (600, 1000),
     {"whitening": 1}, WIDE_BOX, 0, REAL_CLEAN),
    ("realnew", "in front of frames 0 and 1 (learn 2, foreground 40)", "real", (600, 1000),
     {"whitening": 1}, WIDE_BOX, 0, REAL_NEW),
]
RULES = ["hysteresis", "holes", "blobs", "blob_min", "speckles", "foreground"]
SWITCHES = ["whitening", "trim", "invert", "usercoloring"]
CHECKED = [("trimmed", 20), ("floor", 7)]  # compared byte for byte with the core


def frames_of(name, source):
    return SETTING_FRAMES.get(name, FRAMES[source])


def region_boxes(lines):
    """Each frame's regions as the right outlet printed them: a list, frame
    by frame, of (id, col0, row0, col1, row1)."""
    frames = []
    for line in lines:
        words = line.split()
        if words[:2] == ["regions:", "blobs"]:
            frames.append([])
        elif words[:2] == ["regions:", "blob_bounds"] and frames:
            frames[-1].append(tuple(int(float(w)) for w in words[2:7]))
    return frames


def build(folders, out):
    main = Canvas()
    main.receiver("win", main.obj("gemwin"))
    head = main.obj("gemhead")
    main.receiver("gh", head)
    image = main.obj("pix_image")
    main.receiver("img", image)
    mask = main.obj("kelvane")
    main.receiver("kv", mask)
    main.connect(mask, 1, main.obj("print regions"), 0)
    write = main.obj("pix_buffer_write kelvane-demo")
    main.receiver("slot", write, 1)
    store = main.obj("pix_buffer kelvane-demo %d" %
                     sum(len(frames_of(s[0], s[2])) for s in SETTINGS))
    main.receiver("store", store)
    main.connect(head, 0, image, 0)
    main.connect(image, 0, mask, 0)
    main.connect(mask, 0, write, 0)
    commands = ["win create", "img thread 0"]
    saves = []
    slot = 0
    for name, _, source, (lo, hi), switches, box, tilt, *rest in SETTINGS:
        rules = rest[0] if rest else {}
        commands += ["kv lo_thresh %d" % lo, "kv hi_thresh %d" % hi, "kv tilt %g" % tilt]
        commands += ["kv %s %d" % (s, switches.get(s, 0)) for s in SWITCHES]
        commands += ["kv %s %d" % item for item in box.items()]
        commands += ["kv %s %d" % (r, rules.get(r, 0)) for r in RULES]
        commands += [LEARN[name]] if name in LEARN else []
        for frame in frames_of(name, source):
            commands += ["img open %s/%s-%d.png" % (folders[source], source, frame),
                         "slot %d" % slot, "gh bang"]
            saves.append("store save %s/%s-%d.png %d" % (out, name, frame, slot))
            slot += 1
    commands += saves + ["win destroy", "pd quit"]
    return patch(main, [], commands)


def kvclip(tool, *args):
    return subprocess.run([tool] + [str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT).stdout.decode().strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--external", required=True, help="folder of kelvane.pd_linux")
    parser.add_argument("--clip", required=True, help="folder of the clip's frames")
    parser.add_argument("--kvclip", required=True, help="the kvclip tool")
    parser.add_argument("--out", required=True, help="folder for the results")
    args = parser.parse_args()
    clip, out = os.path.abspath(args.clip), os.path.abspath(args.out)
    noisy = os.path.join(out, "noisy")
    os.makedirs(noisy, exist_ok=True)
    kvclip(args.kvclip, "noisy", noisy, NOISY_FRAMES, 640, 480)
    furnished = os.path.join(out, "furnished")
    os.makedirs(furnished, exist_ok=True)
    kvclip(args.kvclip, "furnished", furnished, FURNISHED_EMPTY, FURNISHED_FRAMES, 640, 480)
    real = os.path.join(out, "real")
    os.makedirs(real, exist_ok=True)
    depths = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data",
                          "real-depth")
    kvclip(args.kvclip, "real", real, 640, 480, *[os.path.join(depths, f) for f in REAL_FILES])
    folders = {"depth": clip, "room": clip, "noisy": noisy, "furnished": furnished, "real": real}
    path = os.path.join(out, "demo.pd")
    with open(path, "w") as f:
        f.write(build(folders, out))
    code, lines = run_pd(path, [os.path.abspath(args.external)])
    with open(os.path.join(out, "demo.log"), "w") as f:
        f.write("\n".join(lines))
    problems = [l for l in lines if l.startswith("error") or "couldn't create" in l]
    if code != 0 or problems:
        print("demo: Pd failed (exit %d): %s" % (code, problems[:3]))
        return 1

    print("demo: results in %s" % out)
    for name, what, source, *_ in SETTINGS:
        files = ["%s/%s-%d.png" % (out, name, f) for f in frames_of(name, source)]
        missing = [f for f in files if not os.path.exists(f)]
        if missing:
            print("demo: Gem saved no %s" % missing[0])
            return 1
        shares = [float(kvclip(args.kvclip, "kept", f).split()[0]) for f in files]
        line = "  %-9s %-52s kept %5.1f %% of pixels" % (name, what, sum(shares) / len(shares))
        if source == "noisy":
            line += ", %s change from frame to frame" % kvclip(args.kvclip, "flicker", *files)
        print(line + " (%s-*.png)" % name)

    sheet = os.path.join(out, "contact-sheet.png")
    cells = []
    for frame in FRAMES["depth"]:
        cells += ["%s/depth-%d.png" % (clip, frame)]
        cells += ["%s/%s-%d.png" % (out, name, frame) for name in ("mask", "cleaned", "trimmed")]
    for frame in FRAMES["room"]:
        cells += ["%s/room-%d.png" % (clip, frame)]
        cells += ["%s/%s-%d.png" % (out, name, frame) for name in ("room", "slanted", "floor")]
    last = NOISY_FRAMES - 1
    flickers = os.path.join(out, "flicker-%d.png" % last)
    kvclip(args.kvclip, "changes", flickers, "%s/jittery-%d.png" % (out, last - 1),
           "%s/jittery-%d.png" % (out, last))
    cells += ["%s/noisy-%d.png" % (noisy, last), "%s/jittery-%d.png" % (out, last),
              "%s/steady-%d.png" % (out, last), flickers]
    regions = region_boxes(lines)
    if len(regions) != ROOM_FRAMES:
        print("demo: the regions came for %d frames of %d" % (len(regions), ROOM_FRAMES))
        return 1
    for frame in REGION_FRAMES_SHOWN:
        boxed = os.path.join(out, "boxed-%d.png" % frame)
        kvclip(args.kvclip, "boxes", boxed, "%s/regions-%d.png" % (out, frame),
               *[n for box in regions[frame] for n in box])
        cells.append("=" + boxed)
        print("  regions  frame %2d: %s" % (frame, ", ".join(
            "id %d in columns %d .. %d" % (b[0], b[1], b[3]) for b in regions[frame])))
    shown, last = FURNISHED_SHOWN
    cells += ["%s/furnished-%d.png" % (furnished, shown), "%s/furnished-%d.png" % (out, shown),
              "%s/background-%d.png" % (out, shown), "%s/background-%d.png" % (out, last)]
    last = FRAMES["real"][-1]
    cells += ["%s/real-%d.png" % (real, last)] + ["%s/%s-%d.png" % (out, name, last)
                                                  for name in ("real", "realclean", "realnew")]
    learned = [l.split(None, 1)[1] for l in lines if l.startswith("regions: learned")]
    print("  background: %s" % ("; ".join(learned) if learned else "nothing learned"))
    kvclip(args.kvclip, "sheet", sheet, 4, 4, *cells)
    print("demo: contact sheet in %s: input | mask | cleaned | trimmed, then the tilted "
          "camera's room: input | band | y_min along the axis | y_min with tilt, then a "
          "noisy sensor: input | mask | steadied mask | what flickers in the mask, then "
          "the room's figures as regions, boxed by id, in frames %s, then a furnished room: "
          "input | band | in front of its background | the same, a frame later, then a real "
          "sensor's table: input | mask | holes and speckles | in front of the frames before" %
          (sheet, ", ".join(map(str, REGION_FRAMES_SHOWN))))

    failed = 0
    for name, frame in CHECKED:
        _, _, source, (lo, hi), switches, box, tilt, *_ = next(s for s in SETTINGS if s[0] == name)
        result = subprocess.run(
            [args.kvclip, "check", "%s/%s-%d.png" % (clip, source, frame),
             "%s/%s-%d.png" % (out, name, frame), str(lo), str(hi)] +
            [str(switches.get(s, 0)) for s in SWITCHES] +
            [str(box[k]) for k in ("x_min", "x_max", "y_min", "y_max")] + [str(tilt)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        print("demo: %s frame %d against the core: %s" %
              (name, frame, result.stdout.decode().strip()))
        failed += result.returncode != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
