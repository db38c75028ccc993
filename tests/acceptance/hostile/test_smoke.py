#!/usr/bin/python3
"""The harness itself: a well-formed pair runs within the ceilings, and a
missing input fails with exit status 2 and a message."""
import os

import harness as h


def case_plain_pair_within_ceilings():
    with h.tempdir() as d:
        left, right = os.path.join(d, "L.xlsx"), os.path.join(d, "R.xlsx")
        h.plain_workbook(left)
        h.plain_workbook(right, rows=(("k", "v"), ("1", "b")))
        r = h.run(["-o", os.path.join(d, "out.xlsx"), left, right], memory_mb=1024, seconds=60)
        h.expect(r, 1, what="one changed row")
        h.check(os.path.isfile(os.path.join(d, "out.xlsx")), "result saved")


def case_missing_input():
    with h.tempdir() as d:
        left = os.path.join(d, "L.xlsx")
        h.plain_workbook(left)
        r = h.run(["-o", os.path.join(d, "out.xlsx"), left, os.path.join(d, "absent.xlsx")])
        h.expect(r, 2, "absent.xlsx", what="missing right workbook")
        h.check(not os.path.exists(os.path.join(d, "out.xlsx")), "nothing saved")


if __name__ == "__main__":
    h.cases(globals(), h.setup(__doc__))
