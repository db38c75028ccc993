#!/usr/bin/python3
"""A previous result for --carry-from is outside input like the workbooks:
the same reader with the same budgets reads it, before the run starts. A
small file that claims to be a result but holds a summary sheet of 640 MiB
of inline texts is refused at the budget for cell texts, within a CPU
budget and a memory ceiling, and nothing is written."""
import os
import random

import harness as h
from test_budgets import repeated_entry
from test_package import deflated, write_raw_zip


def case_previous_result_past_the_cell_text_budget_is_refused():
    with h.tempdir() as d:
        gen = random.Random(7)
        text = bytes(gen.choice(b"ab") if k % 97 == 0 else ord("a") for k in range(1 << 20)) * 16
        cell = b'<row><c t="inlineStr"><is><t>' + text[:(16 << 20) - 1] + b"</t></is></c></row>"
        head = h.sheet_xml("@").split("@")[0].encode()
        parts = h.minimal_parts("", sheets=(("tabvane", "worksheets/sheet1.xml"),))
        del parts["xl/worksheets/sheet1.xml"]
        entries = [deflated(n, v.encode()) for n, v in parts.items()]
        entries.append(repeated_entry("xl/worksheets/sheet1.xml", head, cell, 40,
                                      b"</sheetData></worksheet>"))
        previous = os.path.join(d, "previous.xlsx")
        write_raw_zip(previous, entries)
        h.check(os.path.getsize(previous) < (16 << 20), "the file stays small")
        left = os.path.join(d, "left.xlsx")
        h.plain_workbook(left)
        out = os.path.join(d, "out.xlsx")
        r = h.run(["-o", out, "--carry-from", previous, left, left], memory_mb=1200, seconds=60)
        h.expect(r, 2, "more than 536870912 bytes of cell texts in the workbook", what="huge previous")
        h.check("--carry-from: cannot read " + previous in r.err, "names the option and the file\n%r" % r)
        h.check(not os.path.exists(out) and r.out == "", "nothing written or printed\n%r" % r)


if __name__ == "__main__":
    h.cases(globals(), h.setup(__doc__))
