"""Times difflib's ratio (autojunk off) on the ratio benchmark's texts and
compares it with the C++ figures of the same run.

usage: difflib_timing.py TEXT_DIR BENCH_JSON
"""
import difflib
import json
import sys
import time
from pathlib import Path


def time_ratio(a, b):
    """CPU seconds per ratio, repeated for at least 0.3 s; and the ratio."""
    runs, start = 0, time.process_time()
    while True:
        ratio = difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()
        runs += 1
        elapsed = time.process_time() - start
        if elapsed >= 0.3:
            return elapsed / runs, ratio


def main(text_dir, bench_json):
    ours = {}
    with open(bench_json, encoding="utf-8") as f:
        for b in json.load(f)["benchmarks"]:
            if b["name"].startswith("BM_Ratio/"):
                # cpu_time in the benchmark's unit (microseconds)
                ours[b["name"]] = (b["cpu_time"] * 1e-6, b.get("ratio"))
    print(f"{'length':>6} {'texts':<11} {'difflib':>12} {'tabvane':>12} {'speed-up':>9}  ratio")
    for n in (50, 200, 1000, 5000):
        for kind, flag in (("similar", 1), ("dissimilar", 0)):
            stem = Path(text_dir) / f"ratio_{n}_{kind}"
            a = Path(f"{stem}_a.txt").read_text(encoding="utf-8")
            b = Path(f"{stem}_b.txt").read_text(encoding="utf-8")
            py, ratio = time_ratio(a, b)
            mine, my_ratio = ours.get(f"BM_Ratio/len:{n}/similar:{flag}", (float("nan"), None))
            same = "" if my_ratio is None or abs(my_ratio - ratio) < 1e-9 else "  (ratios differ!)"
            print(f"{n:>6} {kind:<11} {py * 1e6:>10.1f}us {mine * 1e6:>10.1f}us "
                  f"{py / mine:>8.0f}x  {ratio:.4f}{same}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
