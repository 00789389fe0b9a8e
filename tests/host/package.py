#!/usr/bin/env python3
"""The deken package, unpacked into a fresh folder, in the Pd and Gem of
every platform it ships a binary for.

  package.py --package DEK --platform NAME PD FIXTURES BINARY [--platform ...]

First the package must hold what it promises, and each binary may need no
library beyond the compiler's runtime (Linux) or Pd's, Gem's and Windows'
own DLLs (Windows). Then, for each platform, the
host tests (run.py) and the help-patch check (patches.py) run against the
unpacked folder in that platform's Pd (PD: a command, or "pd"), with the
test object from FIXTURES, and the log must show that Pd loading BINARY from
the package. A platform whose Pd or test object is missing here is named in
one line and skipped; the rest still run.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from pdpatch import Runner

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = ["kelvane-help.pd", "kelvane-meta.pd", "README.md", "LICENSE",
        "kelvane-clip/depth-0.png", "kelvane-clip/depth-59.png"]
COUNT = re.compile(r"^(\d+) passed, (\d+) failed$")
# What a binary may need: the compiler's runtime on Linux (Pd and Gem are
# resolved in the host), Pd's and Gem's DLLs and Windows' own on Windows.
LINUX_RUNTIME = re.compile(r"^(libstdc\+\+\.so|libgcc_s\.so|libc\.so|libm\.so)")
WINDOWS_DLLS = {"pd.dll", "gem.dll", "kernel32.dll", "msvcrt.dll"}


def needed(path):
    """The libraries a binary names, and whether each may be named."""
    if path.endswith(".dll"):
        out = subprocess.run(["objdump", "-p", path], stdout=subprocess.PIPE).stdout.decode()
        names = re.findall(r"DLL Name: (\S+)", out)
        return names, all(n.lower() in WINDOWS_DLLS for n in names)
    out = subprocess.run(["readelf", "-d", path], stdout=subprocess.PIPE).stdout.decode()
    names = re.findall(r"\(NEEDED\).*\[(.*)\]", out)
    return names, all(LINUX_RUNTIME.match(n) for n in names)


def run_suite(runner, label, command, env):
    """Runs one suite; its own "N passed, N failed" line is added to ours."""
    proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                          timeout=900)
    lines = proc.stdout.decode("utf-8", "replace").splitlines()
    counts = [COUNT.match(l) for l in lines if COUNT.match(l)]
    for line in lines:
        if line.startswith("FAIL"):
            print("%s: %s" % (label, line[:300]))
    if not counts:
        runner.check(label + " ran", False, "\n".join(lines[-10:]))
        return
    runner.passed += int(counts[-1].group(1))
    runner.failed += int(counts[-1].group(2))
    if proc.returncode != 0 and int(counts[-1].group(2)) == 0:
        runner.check(label + " exits cleanly", False, "exit code %d" % proc.returncode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--package", required=True)
    parser.add_argument("--platform", nargs=4, action="append", default=[],
                        metavar=("NAME", "PD", "FIXTURES", "BINARY"))
    args = parser.parse_args()
    runner = Runner()
    work = tempfile.mkdtemp(prefix="kelvane-package-")

    with zipfile.ZipFile(args.package) as dek:
        names = dek.namelist()
        dek.extractall(work)
    top = os.path.join(work, "kelvane")
    for member in DATA + [p[3] for p in args.platform]:
        runner.check("the package holds kelvane/" + member, "kelvane/" + member in names)

    for binary in sorted({p[3] for p in args.platform}):
        path = os.path.join(top, binary)
        if os.path.exists(path):
            names, allowed = needed(path)
            runner.check("%s needs only the runtime (%s)" % (binary, " ".join(names)),
                         names and allowed)

    for name, pd, fixtures, binary in args.platform:
        runnable = shutil.which(pd) if os.sep not in pd else os.access(pd, os.X_OK)
        if not runnable or not os.path.isdir(fixtures):
            print("skipped %s: no Pd (%s) or test object (%s) here" % (name, pd, fixtures))
            continue
        if not os.path.exists(os.path.join(top, binary)):
            continue  # already counted as missing above
        env = dict(os.environ, KELVANE_PD=os.path.abspath(pd) if os.sep in pd else pd)
        print("%s: the package's %s in %s" % (name, binary, pd))
        run_suite(runner, name + " host tests",
                  [sys.executable, os.path.join(HERE, "run.py"), "--external", top,
                   "--fixture", os.path.abspath(fixtures), "--expect-binary", binary], env)
        run_suite(runner, name + " help patch",
                  [sys.executable, os.path.join(HERE, "patches.py"), "--top", top,
                   "--expect-binary", binary], env)

    if runner.failed:
        print("unpacked package kept in " + work)
    else:
        shutil.rmtree(work)
    return runner.finish()


if __name__ == "__main__":
    sys.exit(main())
