#!/usr/bin/python3
"""tabvane-cli --carry-from: reviewers' marks carried from an earlier result.

A review round trip: run, mark rows of the result with openpyxl (a text, a
number, a date), revise the right workbook (change a marked row, insert a
row, delete a marked row, repeat a row), run again with --carry-from, and
check exactly which marks moved where, against an independent matcher
written here from the rule (same left and right joined texts, in order,
each earlier row once), the summary's cached OK/NG against the marks (and
against LibreOffice's own computation), the note below the footer, the
printed lines and the --summary-json fields. Then: a previous result that
is the output file itself, files that are no result, and a result that
lacks a pair of the new run.

usage: check_carry.py CASE --cli PATH
CASE: roundtrip | refused
"""
import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl

import checks
from checks import check, equal


def run_cli(cli, args, cwd):
    # The diagnostic log stays in the test's folder.
    return checks.run_cli(cli, args, cwd, checks.tmpdir_env(cwd))


def save_book(path, sheets):
    """sheets: {title: rows}"""
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for title, rows in sheets.items():
        ws = wb.create_sheet(title)
        for row in rows:
            ws.append(row)
    wb.save(path)


LEFT = {
    "Data": [["id", "name", "qty"], [1, "a", 10], [2, "b", 20], [3, "c", 30], [4, "d", 40],
             [5, "e", 50]],
    "Two": [["k", "v"], ["x", 1], ["y", 2]],
    "Extra": [["only", "new"]],
}
RIGHT1 = {
    "Data": [["id", "name", "qty"], [1, "a", 10], [2, "b", 25], [3, "c", 30], [4, "d", 40],
             [5, "e", 50], [6, "f", 60], [8, "h", 80], [8, "h", 80]],
    "Two": [["k", "v"], ["x", 1], ["y", 3]],
    "Extra": [["only", "new"]],
}
# The revision: 6 f 60 (marked) becomes 6 f 65, 7 g 70 is inserted, 2 b 25
# (marked) is deleted, 8 h 80 comes a third time.
RIGHT2 = {
    "Data": [["id", "name", "qty"], [1, "a", 10], [3, "c", 30], [7, "g", 70], [4, "d", 40],
             [5, "e", 50], [6, "f", 65], [8, "h", 80], [8, "h", 80], [8, "h", 80]],
    "Two": [["k", "v"], ["x", 1], ["y", 3]],
    "Extra": [["only", "new"]],
}

DATE = datetime.datetime(2024, 5, 1, 0, 0)


def detail_rows(ws):
    """[(row, B, C, D, E, F, G)] of a detail sheet from row 5 down."""
    rows = []
    for r in range(5, ws.max_row + 1):
        b, c, d, e, f, g = (ws.cell(r, col).value for col in (2, 3, 4, 5, 6, 7))
        if b is None and c is None and ws.cell(r, 1).value is None:
            continue
        rows.append((r, b or "", c or "", d, e, f, g))
    return rows


def row_of(rows, left, right):
    """The first detail row with these joined texts."""
    for row in rows:
        if row[1] == left and row[2] == right:
            return row
    raise KeyError((left, right))


def expected_marks(previous_rows, new_rows):
    """The rule, independently: each new row, in order, takes the marks of the
    first earlier row with the same joined texts that no new row took."""
    queues = {}
    for r, b, c, d, e, _, g in previous_rows:
        queues.setdefault((b, c), []).append((d, e, g))
    marks = {}
    for r, b, c, *_ in new_rows:
        queue = queues.get((b, c))
        marks[r] = queue.pop(0) if queue else (None, None, None)
    return marks


def summary_row(s, sheet):
    for r in range(22, 22 + 32):
        if s.cell(r, 3).value == sheet:
            return r
    return None


def independent_ok(rows, col):
    """OK when every flagged row has a value in D (col 3) or E (col 4)."""
    return "OK" if all(row[col] not in (None, "") for row in rows if row[5] == "x") else "NG"


def libreoffice_values(folder, path):
    """The workbook converted by LibreOffice headless, which computes the formulas."""
    profile = os.path.join(folder, "lo-profile")
    outdir = os.path.join(folder, "lo-out")
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", "xlsx",
                    "--outdir", outdir, path], check=True, capture_output=True, timeout=240)
    return os.path.join(outdir, os.path.basename(path))


def first_round(cli, name):
    """A new folder with the first round's inputs and its result NAME in it: (folder, result)."""
    folder = tempfile.mkdtemp(prefix="tabvane-carry-")
    save_book(os.path.join(folder, "left.xlsx"), LEFT)
    save_book(os.path.join(folder, "right.xlsx"), RIGHT1)
    result = os.path.join(folder, name)
    code, _, err = run_cli(cli, ["-o", result, "-p", "Data::Data", "-p", "Two::Two", "left.xlsx", "right.xlsx"],
                           folder)
    equal(code, 1, "first round: differing rows (%s)" % err)
    return folder, result


def case_roundtrip(cli):
    folder, first = first_round(cli, "round1.xlsx")

    # The reviewers mark the first round.
    wb = openpyxl.load_workbook(first)
    data = wb["sh00"]
    rows = detail_rows(data)
    left_b = row_of(rows, "2b20", "")    # left only: 2 b 20
    right_b = row_of(rows, "", "2b25")   # right only, deleted in round 2
    right_f = row_of(rows, "", "6f60")   # right only, changed in round 2
    same_c = row_of(rows, "3c30", "3c30")  # unchanged pair, marked anyway
    h_rows = [row for row in rows if row[1:3] == ("", "8h80")]
    equal(len(h_rows), 2, "8 h 80 twice in round 1")
    marks1 = {
        left_b[0]: ("ok", 1, "price fix"),
        right_b[0]: (DATE, "yes", None),
        right_f[0]: ("ok", "ok", "new item"),
        same_c[0]: ("seen", None, None),
        h_rows[0][0]: ("dup1", 2.5, None),
        h_rows[1][0]: ("dup2", None, "second"),
    }
    for r, values in marks1.items():
        for col, value in zip((4, 5, 7), values):
            data.cell(r, col).value = value
    two = wb["sh01"]
    for row in detail_rows(two):
        if row[5] == "x":
            two.cell(row[0], 4).value = "ok"
            two.cell(row[0], 5).value = "ok"
    wb.save(first)
    previous = {name: detail_rows(openpyxl.load_workbook(first)[name]) for name in ("sh00", "sh01")}

    # Round 2: revised right workbook, pairs in another order with a new one,
    # the previous result given and written over as the new one.
    save_book(os.path.join(folder, "right.xlsx"), RIGHT2)
    summary_path = os.path.join(folder, "summary.json")
    code, out, err = run_cli(cli, ["-o", first, "--carry-from", first, "--summary-json", summary_path,
                                   "-p", "Two::Two", "-p", "Extra::Extra", "-p", "Data::Data",
                                   "left.xlsx", "right.xlsx"], folder)
    equal(code, 1, "second round (%s)" % err)
    check(os.listdir(folder).count("round1.xlsx") == 1 and
          not [n for n in os.listdir(folder) if n.startswith(".") or n.endswith(".tmp")],
          "no temporary file left: %r" % os.listdir(folder))
    wb2 = openpyxl.load_workbook(first)
    equal(wb2.sheetnames, ["tabvane", "sh00", "sh01", "sh02"], "second round sheets")
    new_data = detail_rows(wb2["sh02"])
    new_two = detail_rows(wb2["sh00"])
    new_extra = detail_rows(wb2["sh01"])

    # Against the independent matcher, cell by cell.
    for name, prev_rows, new_rows in (("Data", previous["sh00"], new_data), ("Two", previous["sh01"], new_two)):
        want = expected_marks(prev_rows, new_rows)
        got = {row[0]: (row[3], row[4], row[6]) for row in new_rows}
        equal(got, want, name + ": marks by row against the rule")

    # And by name: what moved where.
    def marks_at(left, right, nth=0):
        found = [row for row in new_data if row[1:3] == (left, right)][nth]
        return found[3], found[4], found[6]

    equal(marks_at("2b20", ""), ("ok", 1, "price fix"), "left-only row keeps text, number and reason")
    equal(marks_at("3c30", "3c30"), ("seen", None, None), "mark on an unchanged row")
    equal(marks_at("", "6f65"), (None, None, None), "changed row takes nothing")
    equal(marks_at("", "7g70"), (None, None, None), "inserted row takes nothing")
    check(not [row for row in new_data if row[2] == "2b25"], "deleted row is gone")
    equal([marks_at("", "8h80", k) for k in range(3)],
          [("dup1", 2.5, None), ("dup2", None, "second"), (None, None, None)], "repeated rows carry in turn")
    carried_date = [row for row in new_data if row[3] == DATE]
    equal(carried_date, [], "the deleted row's date went nowhere")
    check(all(row[3] is None for row in new_extra), "Extra has no counterpart: nothing carried")

    # A carried date stays a date: carry the round-2 result once more, unchanged.
    wb3 = openpyxl.load_workbook(first)
    wb3["sh02"].cell(row_of(new_data, "", "7g70")[0], 4).value = DATE
    marked2 = os.path.join(folder, "round2-marked.xlsx")
    wb3.save(marked2)
    code, _, err = run_cli(cli, ["-o", os.path.join(folder, "round3.xlsx"), "--carry-from", marked2,
                                 "-p", "Data::Data", "left.xlsx", "right.xlsx"], folder)
    equal(code, 1, "third round (%s)" % err)
    d3 = openpyxl.load_workbook(os.path.join(folder, "round3.xlsx"))["sh00"]
    cell = d3.cell(row_of(detail_rows(d3), "", "7g70")[0], 4)
    equal(cell.value, DATE, "carried date reads back as the same datetime")
    check(cell.is_date, "carried date has a date number format: %r" % cell.number_format)

    # The summary's cached values count the carried marks like typed ones.
    s = openpyxl.load_workbook(first, data_only=True)["tabvane"]
    for sheet, rows in (("sh00", new_two), ("sh01", new_extra), ("sh02", new_data)):
        r = summary_row(s, sheet)
        check(r is not None, sheet + " summary row")
        flagged = sum(1 for row in rows if row[5] == "x")
        equal((s.cell(r, 8).value, s.cell(r, 10).value, s.cell(r, 11).value),
              (flagged, independent_ok(rows, 3), independent_ok(rows, 4)), sheet + " cached H, J, K")
    r_two = summary_row(s, "sh00")
    equal((s.cell(r_two, 10).value, s.cell(r_two, 11).value), ("OK", "OK"), "Two fully carried: OK")
    converted = libreoffice_values(folder, first)
    lo = openpyxl.load_workbook(converted, data_only=True)["tabvane"]
    for r in range(22, 25):
        equal(tuple(lo.cell(r, c).value for c in (7, 8, 10, 11)), tuple(s.cell(r, c).value for c in (7, 8, 10, 11)),
              "row %d: LibreOffice computes the cached values" % r)

    # The note below the footer, after the specified cells, which stay where they are.
    footer = 22 + 3 + 13
    check(str(s.cell(footer, 2).value).startswith("Created by tabvane v."), "footer line in place")
    below = {(r, c): s.cell(r, c).value for r in range(footer + 1, footer + 12) for c in (2, 3)
             if s.cell(r, c).value is not None}
    uncarried = 1 + 1  # round 1's 2 b 25 and 6 f 60
    equal(below, {
        (footer + 2, 2): "Reviewers' marks (check1, check2, reason) carried from the previous result " + first,
        (footer + 3, 3): "sh00 (Two / Two): marks carried to 2 rows from sh01 of the previous result",
        (footer + 4, 3): "sh01 (Extra / Extra): the previous result compares no such sheet pair; nothing carried",
        (footer + 5, 3): "sh02 (Data / Data): marks carried to 4 rows from sh00 of the previous result; "
                         "%d marked rows there found no row with the same joined texts (B, C) and were not "
                         "carried" % uncarried,
    }, "note below the footer")

    # Printed lines and the summary file.
    def still_open(rows):
        return sum(1 for row in rows if row[5] == "x" and (row[3] is None or row[4] is None))

    lines = out.splitlines()
    equal([line.split(" unchanged)", 1)[1] for line in lines[:3]],
          ["; marks carried to 2 rows from sh01, 0 open",
           "; nothing carried (no such pair in the previous result), 0 open",
           "; marks carried to 4 rows from sh00, %d open" % still_open(new_data)],
          "printed lines")
    equal(still_open(new_data), 4, "open rows of Data: 2 b 20 has both checks, 8 h 80 (dup1) too")
    with open(summary_path, encoding="utf-8") as f:
        summary = json.load(f)
    equal(summary["carried_from"], first, "carried_from")
    equal(summary["previous_unmatched"], [], "every previous pair matched")
    equal([(p["sheet"], p["carried_from_sheet"], p["carried_rows"], p["uncarried_rows"], p["open_rows"])
           for p in summary["pairs"]],
          [("sh00", "sh01", 2, 0, 0), ("sh01", None, 0, 0, 0), ("sh02", "sh00", 4, uncarried, 4)],
          "summary JSON carry fields")
    shutil.rmtree(folder)


def case_refused(cli):
    folder, result = first_round(cli, "result.xlsx")

    def refused(previous, why, what):
        out = os.path.join(folder, "new.xlsx")
        code, stdout, stderr = run_cli(cli, ["-o", out, "--carry-from", previous, "left.xlsx", "right.xlsx"],
                                       folder)
        equal(code, 2, what + ": exit status")
        equal(stdout, "", what + ": nothing printed")
        check(previous in stderr and why in stderr, what + ": message %r" % stderr)
        check(not os.path.exists(out), what + ": no result written")

    # A workbook that is no result, and one that only starts like one.
    refused("left.xlsx", 'is not a result of tabvane: its first sheet is "Data", not "tabvane"', "a plain workbook")
    wb = openpyxl.load_workbook(result)
    wb["tabvane"]["A1"].value = "something else"
    wb.save(os.path.join(folder, "retitled.xlsx"))
    refused("retitled.xlsx", "its first sheet has not the summary's title in A1", "another title")
    # A summary row whose detail sheet was removed.
    wb = openpyxl.load_workbook(result)
    del wb["sh01"]
    wb.save(os.path.join(folder, "cut.xlsx"))
    refused("cut.xlsx", 'the sheet "sh01" of its summary row 23 is not in the workbook', "a missing detail sheet")
    # A detail sheet whose blocks name other sheets than its summary row.
    wb = openpyxl.load_workbook(result)
    wb["tabvane"]["E22"].value = "Other"
    wb.save(os.path.join(folder, "renamed.xlsx"))
    refused("renamed.xlsx", "compares other sheets than the summary row names", "names that disagree")
    # Not a workbook at all, a damaged one, a missing file.
    with open(os.path.join(folder, "text.xlsx"), "w") as f:
        f.write("id,name\n1,a\n")
    refused("text.xlsx", "cannot read text.xlsx", "a text file")
    with open(result, "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "damaged.xlsx"), "wb") as f:
        f.write(whole[: len(whole) // 2])
    refused("damaged.xlsx", "cannot read damaged.xlsx", "a cut zip")
    refused("missing.xlsx", "cannot read missing.xlsx", "a missing file")

    # The summary file may not overwrite the previous result.
    code, stdout, stderr = run_cli(cli, ["-o", "new.xlsx", "--carry-from", "result.xlsx", "--summary-json",
                                         "result.xlsx", "left.xlsx", "right.xlsx"], folder)
    equal(code, 2, "summary over the previous result: exit status")
    check("names the previous result (--carry-from)" in stderr, "summary over previous: %r" % stderr)
    check(not os.path.exists(os.path.join(folder, "new.xlsx")), "summary over previous: no run")
    check(openpyxl.load_workbook(result).sheetnames[0] == "tabvane", "previous result intact")

    # A result that lacks a pair of the new run is no error: that pair carries nothing.
    code, stdout, stderr = run_cli(cli, ["-o", "new.xlsx", "--carry-from", "result.xlsx", "-p", "Extra::Extra",
                                         "-p", "Two::Two", "left.xlsx", "right.xlsx"], folder)
    equal(code, 1, "missing pair: exit status (%s)" % stderr)
    check("nothing carried (no such pair in the previous result)" in stdout.splitlines()[0],
          "missing pair printed: %r" % stdout)
    s = openpyxl.load_workbook(os.path.join(folder, "new.xlsx"))["tabvane"]
    notes = [s.cell(r, 3).value for r in range(22 + 2 + 13, s.max_row + 1) if s.cell(r, 3).value]
    equal(notes, ["sh00 (Extra / Extra): the previous result compares no such sheet pair; nothing carried",
                  "sh01 (Two / Two): marks carried to 0 rows from sh01 of the previous result",
                  "sh00 of the previous result (Data / Data): no sheet pair of this run compares these "
                  "sheets; its 0 rows with marks were not carried"], "notes for a missing pair")
    shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["roundtrip", "refused"])
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()
    {"roundtrip": case_roundtrip, "refused": case_refused}[args.case](os.path.abspath(args.cli))
    return checks.exit_status()


if __name__ == "__main__":
    sys.exit(main())
