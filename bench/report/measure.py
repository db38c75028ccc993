#!/usr/bin/python3
"""Runs tabvane-cli on the workloads and the I/O floor beside it; prints wall time and peak RSS.

usage: measure.py BUILD_DIR WORK_DIR [W1 W2 W3 W4]
The I/O floor of a workload is one process that inflates every entry of
both inputs and deflates every entry of tabvane-cli's result into a new zip
at the writer's level (1): the unzip and zip a comparison cannot avoid.
"""
import os
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHUNK = 1 << 20


def timed(argv):
    """(wall seconds, peak RSS in MiB, exit status) of one child process."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    return wall, usage.ru_maxrss / 1024.0, proc.returncode, err


def floor(left, right, result, out):
    """The I/O floor itself (run in a child process)."""
    for path in (left, right):
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                with z.open(info) as f:
                    while f.read(CHUNK):
                        pass
    with zipfile.ZipFile(result) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as dst:
        for info in src.infolist():
            with src.open(info) as f, dst.open(info.filename, "w", force_zip64=True) as g:
                while True:
                    block = f.read(CHUNK)
                    if not block:
                        break
                    g.write(block)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--floor":
        floor(*sys.argv[2:6])
        return 0
    build, work = sys.argv[1], sys.argv[2]
    names = sys.argv[3:] or ["W1", "W2", "W3", "W4"]
    cli = os.path.join(build, "src", "cli", "tabvane-cli")
    rows = []
    for name in names:
        folder = os.path.join(work, name)
        if not os.path.exists(os.path.join(folder, "pairs.txt")):
            t0 = time.monotonic()
            subprocess.run([sys.executable, os.path.join(HERE, "workloads.py"), work, name], check=True)
            print("generated %s in %.1f s" % (name, time.monotonic() - t0), flush=True)
        with open(os.path.join(folder, "pairs.txt"), encoding="utf-8") as f:
            pairs = [line.rstrip("\n") for line in f if line.strip()]
        result = os.path.join(folder, "result.xlsx")
        argv = [cli, "-q", "-o", result]
        for p in pairs:
            argv += ["-p", p]
        argv += [os.path.join(folder, "left.xlsx"), os.path.join(folder, "right.xlsx")]
        wall, rss, code, err = timed(argv)
        if code not in (0, 1):
            print("%s: tabvane-cli failed with %d: %s" % (name, code, err.strip()), flush=True)
            continue
        fwall, frss, fcode, ferr = timed([sys.executable, os.path.abspath(__file__), "--floor",
                                          os.path.join(folder, "left.xlsx"), os.path.join(folder, "right.xlsx"),
                                          result, os.path.join(folder, "floor.zip")])
        if fcode != 0:
            print("%s: floor failed: %s" % (name, ferr.strip()), flush=True)
            continue
        size = os.path.getsize(result) / (1 << 20)
        rows.append((name, wall, rss, fwall, frss, wall / fwall if fwall else float("nan"), size))
        print("%-3s tabvane-cli %8.2f s %8.1f MiB | I/O floor %7.2f s %7.1f MiB | ratio %5.2f | result %7.1f MiB"
              % rows[-1], flush=True)
        os.remove(os.path.join(folder, "floor.zip"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
