"""Builds Pd patch files for the host tests and runs them in real Pd + Gem.

A test chain is [gemhead] -> [kvframe source] (or another source, such as
[pix_image]) -> [kelvane ...] -> [kvframe probe] -> [print OUT_<name>],
kelvane's numbers going through [route count mean nearest bounds blobs blob
blob_nearest blob_bounds] to
[print STATS_<name>_<selector>] (anything else to STATS_<name>_other),
steered through receivers:
  gh_<name>      bang renders one frame of the chain
  src_<name>     messages to the source ("frame rgba 2 1 ...", "null")
  kv_<name>      messages to kelvane's left inlet
  kvi<k>_<name>  floats to kelvane's extra inlet k (1 to 3)
"""

import os
import re
import subprocess

EXTRA_INLETS = 3
# What kelvane's right outlet sends, in the order it sends them.
STATS_SELECTORS = ["count", "mean", "nearest", "bounds", "blobs", "blob", "blob_nearest",
                   "blob_bounds", "learned"]


class Canvas:
    def __init__(self, name=None):
        self.name = name
        self.lines = []
        self.count = 0
        self.connections = []

    def add(self, kind, text):
        self.lines.append("#X %s 10 %d %s;" % (kind, 10 + 20 * self.count, text))
        self.count += 1
        return self.count - 1

    def obj(self, text):
        return self.add("obj", text)

    def connect(self, source, outlet, sink, inlet):
        self.connections.append("#X connect %d %d %d %d;" % (source, outlet, sink, inlet))

    def receiver(self, name, sink, inlet=0):
        self.connect(self.obj("r " + name), 0, sink, inlet)

    def chain(self, name, arguments="", source="kvframe source"):
        head = self.obj("gemhead")
        self.receiver("gh_" + name, head)
        source = self.obj(source)
        self.receiver("src_" + name, source)
        mask = self.obj(("kelvane " + arguments).strip())
        self.receiver("kv_" + name, mask)
        for k in range(1, EXTRA_INLETS + 1):
            self.receiver("kvi%d_%s" % (k, name), mask, k)
        probe = self.obj("kvframe probe")
        out = self.obj("print OUT_" + name)
        numbers = self.obj("route " + " ".join(STATS_SELECTORS))
        self.connect(mask, 1, numbers, 0)
        for outlet, selector in enumerate(STATS_SELECTORS + ["other"]):
            self.connect(numbers, outlet, self.obj("print STATS_%s_%s" % (name, selector)), 0)
        self.connect(head, 0, source, 0)
        self.connect(source, 0, mask, 0)
        self.connect(mask, 0, probe, 0)
        self.connect(probe, 1, out, 0)

    def text(self, declare=None):
        if self.name:
            header = ["#N canvas 0 0 800 600 %s 0;" % self.name]
        else:
            header = ["#N canvas 0 0 800 600 10;"]
        if declare:
            header.append(declare)
        body = header + self.lines + self.connections
        if self.name:
            body.append("#X restore 400 %d pd %s;" % (10, self.name))
        return "\n".join(body)


def message_box(commands):
    """A message box that sends each "receiver message" in order."""
    escaped = [c.replace(",", "\\,").replace(";", "\\;") for c in commands]
    return "\\; " + " \\; ".join(escaped)


def patch(main, subpatches, commands, declare="#X declare -lib Gem;"):
    """The patch text: chains, subpatches and a loadbang that runs commands."""
    text = [main.text(declare)]
    for sub in subpatches:
        text.append(sub.text())
    # Subpatches are objects of the main canvas, numbered after its own.
    first = main.count + len(subpatches)
    text.append("#X obj 10 %d loadbang;" % (10 + 20 * first))
    text.append("#X msg 10 %d %s;" % (30 + 20 * first, message_box(commands)))
    text.append("#X connect %d 0 %d 0;" % (first, first + 1))
    return "\n".join(text) + "\n"


def run_pd(paths, search_paths, timeout=120):
    """Runs the patch (or the list of patches) headless; returns (exit code,
    log lines). KELVANE_PD names another Pd to run (another platform's, say)."""
    args = [os.environ.get("KELVANE_PD", "pd"), "-nogui", "-nosound", "-noprefs", "-stderr",
            "-verbose"]
    for p in search_paths:
        args += ["-path", p]
    for p in [paths] if isinstance(paths, str) else paths:
        args += ["-open", p]
    proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout, env=dict(os.environ, LC_ALL="C"))
    return proc.returncode, proc.stdout.decode("utf-8", "replace").splitlines()


LOADED = re.compile(r"^verbose\(\d+\): tried (.*) and succeeded$")


def loads(lines, binary):
    """Whether the log shows Pd loading a file of that name (any folder,
    either kind of slash)."""
    return any(re.split(r"[/\\]", m.group(1))[-1] == binary
               for m in map(LOADED.match, lines) if m)


MARK = re.compile(r"^MARK: (\S+)$")


def segments(lines):
    """Splits a log at the MARK lines: {mark: [lines after it]}."""
    out = {None: []}
    current = None
    for line in lines:
        m = MARK.match(line)
        if m:
            current = m.group(1)
            out[current] = []
        else:
            out[current].append(line)
    return out


class Runner:
    """Counts checks, reports failures, ends with "N passed, N failed"."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s%s" % (name, (": " + detail) if detail else ""))

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 1 if self.failed else 0
