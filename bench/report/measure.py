#!/usr/bin/python3
"""Runs tabvane-cli on the workloads beside a baseline tabvane-cli and the I/O floor.

usage: measure.py BUILD_DIR WORK_DIR [W1 W2 W3 W4 W5]
Per workload it prints the wall time, CPU time (user and system, every
thread) and peak RSS of the baseline and of BUILD_DIR's tabvane-cli, their
ratios (current / baseline), the I/O floor, and whether both results hold
the same bytes (but the date and time of the run in the summary's footer,
the values cached beside formulas and the print settings).

Both programs run TABVANE_BENCH_ROUNDS times (default 3), alternately, the
baseline first in odd rounds and the current build first in even ones; the
times printed are the medians over the rounds, the ratios those of the
medians, followed by the lowest and highest ratio of one round. The speed of
a shared machine drifts from one minute to the next: a single pair of runs
says little, and on a busy machine the wall times of a program that runs
threads say less than the CPU times beside them.

The baseline is TABVANE_BASELINE_CLI when set (a path, or "none" for no
baseline); otherwise tabvane-cli built (Release, once, cached) from the
revision TABVANE_BASELINE_REV (default ef9c664) of this checkout in
BUILD_DIR/bench-baseline/REV, with JOBS (default 2) compile jobs.

The I/O floor of a workload is one process that inflates every entry of
both inputs and deflates every entry of tabvane-cli's result into a new zip
at the writer's level (1): the unzip and zip a comparison cannot avoid.
"""
import os
import re
import statistics
import subprocess
import sys
import time
import zipfile

DEFAULT_BASELINE_REV = "ef9c664"
# The one text of a result that differs between two runs on the same inputs:
# the footer's date and time of the run and the time it took.
FOOTER = re.compile(rb" on [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\. "
                    rb"It took [0-9]+:[0-9]{2}:[0-9]+\.[0-9]{2} second\.")

HERE = os.path.dirname(os.path.abspath(__file__))
CHUNK = 1 << 20


def timed(argv):
    """(wall seconds, peak RSS in MiB, exit status, stderr, CPU seconds) of one child process."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    return wall, usage.ru_maxrss / 1024.0, proc.returncode, err, usage.ru_utime + usage.ru_stime


def medians(samples):
    """The median wall and CPU seconds of (wall, cpu, rss) samples, and the highest RSS."""
    return (statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples),
            max(s[2] for s in samples))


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


def cache_value(build, name):
    """A variable of BUILD_DIR's CMake cache, or None."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def baseline_cli(build):
    """The baseline tabvane-cli to run beside BUILD_DIR's, or None; builds it when needed."""
    given = os.environ.get("TABVANE_BASELINE_CLI")
    if given:
        return None if given == "none" else os.path.abspath(given)
    repo = os.path.dirname(os.path.dirname(HERE))
    rev = os.environ.get("TABVANE_BASELINE_REV", DEFAULT_BASELINE_REV)
    try:
        sha = subprocess.run(["git", "-C", repo, "rev-parse", "--verify", rev + "^{commit}"],
                             check=True, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        print("no baseline: %s is not a revision of a git checkout at %s" % (rev, repo), flush=True)
        return None
    base = os.path.join(build, "bench-baseline", sha[:12])
    cli = os.path.join(base, "build", "src", "cli", "tabvane-cli")
    if os.path.exists(cli):
        return cli
    source = os.path.join(base, "source")
    if not os.path.exists(os.path.join(source, "CMakeLists.txt")):
        os.makedirs(source, exist_ok=True)
        archive = subprocess.Popen(["git", "-C", repo, "archive", sha], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
        archive.stdout.close()
        if archive.wait() != 0:
            raise SystemExit("cannot export revision %s" % rev)
    print("building the baseline tabvane-cli of %s (%s) in %s" % (rev, sha[:12], base), flush=True)
    configure = ["cmake", "-S", source, "-B", os.path.join(base, "build"), "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DTABVANE_GUI=OFF", "-DTABVANE_BENCH=OFF"]
    shared = cache_value(build, "TABVANE_SHARED_DIR")
    if shared:
        configure.append("-DTABVANE_SHARED_DIR=" + shared)
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(base, "build"), "--target", "tabvane-cli",
                    "-j", os.environ.get("JOBS", "2")], check=True, stdout=subprocess.DEVNULL)
    return cli


# What a result may gain without a cell value or formula changing: the value
# cached beside a formula (with its type) and the print layout (the sheet's
# page setup elements and the workbook's defined names).
CACHED = re.compile(rb'(<c [^>]*?)(?: t="(?:str|b|e|n)")?(><f>[^<]*</f>)<v>[^<]*</v>')
PRINT = re.compile(rb"<sheetPr>.*?</sheetPr>|<printOptions[^>]*/>|<pageMargins[^>]*/>|<pageSetup[^>]*/>"
                   rb"|<headerFooter>.*?</headerFooter>|<definedNames>.*?</definedNames>")


def comparable(data):
    """A part's bytes without the footer's time, cached formula values and print settings."""
    return PRINT.sub(b"", CACHED.sub(rb"\1\2", FOOTER.sub(b"", data)))


def same_result(a, b):
    """Whether two result workbooks hold the same parts and bytes, but the
    footer's time, the values cached beside formulas and the print settings."""
    with zipfile.ZipFile(a) as za, zipfile.ZipFile(b) as zb:
        names = [i.filename for i in za.infolist()]
        if names != [i.filename for i in zb.infolist()]:
            return False
        return all(comparable(za.read(n)) == comparable(zb.read(n)) for n in names)


def same_in_child(a, b):
    """same_result() in a child process: it reads whole parts, and a child
    forked from a large parent reports the parent's size as its peak RSS."""
    return subprocess.run([sys.executable, os.path.abspath(__file__), "--same", a, b]).returncode == 0


def cli_argv(cli, folder, pairs, result):
    argv = [cli, "-q", "-o", result]
    for p in pairs:
        argv += ["-p", p]
    return argv + [os.path.join(folder, "left.xlsx"), os.path.join(folder, "right.xlsx")]


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--floor":
        floor(*sys.argv[2:6])
        return 0
    if len(sys.argv) >= 2 and sys.argv[1] == "--same":
        return 0 if same_result(sys.argv[2], sys.argv[3]) else 1
    build, work = sys.argv[1], sys.argv[2]
    names = sys.argv[3:] or ["W1", "W2", "W3", "W4", "W5"]
    cli = os.path.join(build, "src", "cli", "tabvane-cli")
    base_cli = baseline_cli(build)
    rounds = max(1, int(os.environ.get("TABVANE_BENCH_ROUNDS", "3")))
    print("current:  %s" % cli)
    print("baseline: %s" % (base_cli or "none"), flush=True)
    for name in names:
        folder = os.path.join(work, name)
        if not os.path.exists(os.path.join(folder, "pairs.txt")):
            t0 = time.monotonic()
            subprocess.run([sys.executable, os.path.join(HERE, "workloads.py"), work, name], check=True)
            print("generated %s in %.1f s" % (name, time.monotonic() - t0), flush=True)
        with open(os.path.join(folder, "pairs.txt"), encoding="utf-8") as f:
            pairs = [line.rstrip("\n") for line in f if line.strip()]
        base_result = os.path.join(folder, "baseline.xlsx")
        result = os.path.join(folder, "result.xlsx")
        runs = {"baseline": [], "current": []}
        failed = set()
        for r in range(rounds):
            order = ("baseline", "current") if r % 2 == 0 else ("current", "baseline")
            for who in order:
                if who in failed or (who == "baseline" and not base_cli):
                    continue
                argv = cli_argv(base_cli if who == "baseline" else cli, folder, pairs,
                                base_result if who == "baseline" else result)
                wall, rss, code, err, cpu = timed(argv)
                if code not in (0, 1):
                    print("%s: %s failed with %d: %s" % (name, "the baseline" if who == "baseline"
                                                        else "tabvane-cli", code, err.strip()), flush=True)
                    failed.add(who)
                    continue
                runs[who].append((wall, cpu, rss))
        if "current" in failed:
            continue
        base_cli_ok = bool(base_cli) and "baseline" not in failed
        wall, cpu, rss = medians(runs["current"])
        if base_cli_ok:
            bwall, bcpu, brss = medians(runs["baseline"])
            round_ratios = [c[0] / b[0] for b, c in zip(runs["baseline"], runs["current"]) if b[0]]
        fwall, frss, fcode, ferr, _ = timed([sys.executable, os.path.abspath(__file__), "--floor",
                                          os.path.join(folder, "left.xlsx"), os.path.join(folder, "right.xlsx"),
                                          result, os.path.join(folder, "floor.zip")])
        if fcode != 0:
            print("%s: floor failed: %s" % (name, ferr.strip()), flush=True)
            continue
        size = os.path.getsize(result) / (1 << 20)
        line = "%-3s current %6.2f s (cpu %6.2f s) %6.1f MiB" % (name, wall, cpu, rss)
        if base_cli_ok:
            line += (" | baseline %6.2f s (cpu %6.2f s) %6.1f MiB | ratio time %4.2f cpu %4.2f rss %4.2f"
                     " | %d rounds, time ratios %4.2f-%4.2f | %s") % (
                bwall, bcpu, brss, wall / bwall if bwall else float("nan"), cpu / bcpu if bcpu else float("nan"),
                rss / brss if brss else float("nan"), len(round_ratios),
                min(round_ratios, default=float("nan")), max(round_ratios, default=float("nan")),
                "same result" if same_in_child(base_result, result) else "results differ")
        line += " | I/O floor %6.2f s %6.1f MiB | result %6.1f MiB" % (fwall, frss, size)
        print(line, flush=True)
        os.remove(os.path.join(folder, "floor.zip"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
