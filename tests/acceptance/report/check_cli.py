#!/usr/bin/python3
"""End-to-end checks of tabvane-cli against readers nobody here wrote.

Makes small fixture workbooks with openpyxl, runs tabvane-cli on them and
checks the result workbook with openpyxl (values, formats, tables,
conditional formats, links, widths, panes), LibreOffice headless (the
summary formulas after reviewers' marks, the values cached beside every
formula, the print layout in a PDF read by pdftotext) and xmllint (the schemas).

usage: check_cli.py CASE --cli PATH [--schemas DIR]
CASE: result | exits | libreoffice | schema | examples | two_runs | summary_json | threads | cached | print | changes
      | messages
(two_runs takes the two-run helper program as --cli)
"""
import argparse
import datetime
import difflib
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import struct

import openpyxl
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter

from checks import check, equal, exit_status, private_log_env, run_cli

HYPER = '=HYPERLINK("x","y")'
CHGMK = "\n \u21d2 \n"


# ---------------------------------------------------------------- fixtures

def make_fixtures(folder):
    """left.xlsx and right.xlsx: a keyed data sheet with formats, a sheet
    whose title looks like a formula, and a sheet only on the left."""
    thin = Side(style="thin", color="FF0000")
    left = openpyxl.Workbook()
    ws = left.active
    ws.title = "Data"
    rows = [
        ["id", "name", "amount", "when", "note"],
        [1, "りんご", 100, datetime.date(2024, 1, 2), "=1+1"],
        [2, "みかん", 200, datetime.date(2024, 1, 3), "x"],
        [3, "ぶどう", 300, datetime.date(2024, 1, 4), "y"],
        [4, "もも", 400, datetime.date(2024, 1, 5), "z"],
    ]
    for row in rows:
        ws.append(row)
    ws["E2"].value = "=1+1"
    ws["E2"].data_type = "s"  # a text that only looks like a formula
    for cell in ws[1]:
        cell.font = Font(bold=True)
        cell.fill = PatternFill("solid", fgColor="DDEEFF", bgColor="DDEEFF")
    ws["C3"].number_format = "#,##0"
    ws["C3"].font = Font(color="FF0000", italic=True)
    ws["B3"].alignment = Alignment(horizontal="center", wrap_text=True)
    ws["A3"].border = Border(left=thin, right=thin, top=thin, bottom=thin)
    for row in range(2, 6):
        ws.cell(row, 4).number_format = "yyyy-mm-dd"
    for col, width in zip("ABCDE", [8, 20, 8, 12, 30]):
        ws.column_dimensions[col].width = width
    ws.sheet_format.defaultColWidth = 10
    h = left.create_sheet(HYPER)
    h.append(["same", 1])
    left.create_sheet("OnlyLeft").append(["solo"])
    left.save(os.path.join(folder, "left.xlsx"))

    right = openpyxl.Workbook()
    ws = right.active
    ws.title = HYPER
    ws.append(["same", 1])
    ws = right.create_sheet("Data")
    rows = [
        ["id", "name", "amount", "when", "note"],
        [1, "りんご", 100, datetime.date(2024, 1, 2), "=1+1"],
        [2, "みかん", 250, datetime.date(2024, 1, 3), "x"],
        [4, "もも", 400, datetime.date(2024, 1, 5), "z"],
        [5, "なし", 500, datetime.date(2024, 1, 6), "w"],
    ]
    for row in rows:
        ws.append(row)
    ws["E2"].value = "=1+1"
    ws["E2"].data_type = "s"
    for row in range(2, 6):
        ws.cell(row, 4).number_format = "yyyy-mm-dd"
    for col, width in zip("ABCDE", [9, 9, 9, 9, 40]):
        ws.column_dimensions[col].width = width
    ws.sheet_format.defaultColWidth = 11
    right.save(os.path.join(folder, "right.xlsx"))


def log_messages(folder):
    """The message field of every line of the tabvane.log found under `folder`."""
    found = glob.glob(os.path.join(folder, "**", "tabvane.log"), recursive=True)
    if len(found) != 1:
        check(False, "one log file under %s: %r" % (folder, found))
        return []
    with open(found[0], encoding="utf-8", errors="surrogateescape") as f:
        return [line.rstrip("\r\n").split(", ", 2)[-1] for line in f]


def row_kinds(ws):
    """The detail rows of a detail sheet by kind, from the hidden joined texts
    (B left, C right) and the flag (F): changed, left only, right only, unchanged."""
    kinds = {"changed": 0, "left_only": 0, "right_only": 0, "unchanged": 0}
    for r in range(5, ws.max_row + 1):
        left, right, flag = ws.cell(r, 2).value, ws.cell(r, 3).value, ws.cell(r, 6).value
        if left is None and right is None:
            continue
        if flag != "x":
            kinds["unchanged"] += 1
        elif left is None:
            kinds["right_only"] += 1
        elif right is None:
            kinds["left_only"] += 1
        else:
            kinds["changed"] += 1
    return kinds


def cells_below(ws, row):
    """{coordinate: value} of the cells with a value below `row`."""
    return {c.coordinate: c.value for line in ws.iter_rows(min_row=row + 1) for c in line
            if c.value is not None}


def main_run(cli, folder):
    """The fixture pair with a key column and the formula-like sheet pair."""
    out = os.path.join(folder, "result.xlsx")
    code, stdout, stderr = run_cli(cli, ["-o", out, "-p", "Data::Data::1.00::A", "-p", HYPER + "::" + HYPER,
                                         "left.xlsx", "right.xlsx"], folder)
    return out, code, stdout, stderr


def column_info(ws):
    """Per column letter: the widths set, and the hidden columns."""
    widths, hidden = {}, []
    for dim in ws.column_dimensions.values():
        for col in range(dim.min or 0, (dim.max or 0) + 1):
            if col < 1:
                continue
            letter = get_column_letter(col)
            if dim.customWidth and dim.width is not None:
                widths[letter] = dim.width
            if dim.hidden:
                hidden.append(letter)
    return widths, sorted(hidden)


def fill_rgb(cell):
    fill = cell.fill
    if fill is None or fill.fill_type != "solid":
        return None
    return (fill.fgColor.rgb, fill.bgColor.rgb)


# ------------------------------------------------------------------ cases

def case_result(cli, schemas):
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    make_fixtures(folder)
    out, code, stdout, stderr = main_run(cli, folder)
    equal(code, 1, "exit status with differing rows")
    equal(stdout.splitlines(), [
        # keyed by id: 2 changes its amount, 3 is only on the left, 5 only on the right
        "sh00: Data (5 rows) / Data (5 rows): 3 differing rows "
        "(1 changed, 1 left only, 1 right only; 3 unchanged)",
        "sh01: %s (1 rows) / %s (1 rows): 0 differing rows "
        "(0 changed, 0 left only, 0 right only; 1 unchanged)" % (HYPER, HYPER),
        "saved: " + out], "output lines")
    check(os.path.exists(out), "result saved")
    wb = openpyxl.load_workbook(out)
    equal(wb.sheetnames, ["tabvane", "sh00", "sh01"], "sheet order")
    equal(wb.properties.creator, "tabvane", "creator")

    d = wb["sh00"]
    # cmax 5: N gutter, O-S left, T gutter, U-Y right, Z gutter, AA-AE merged, AF gutter.
    equal(d["A1"].value, "tabvane 比較・差分結果 詳細シート", "A1")
    equal((d["A1"].font.sz, d["A1"].font.b), (22, True), "A1 font")
    info = d["R1"].value
    check(info.startswith("ファイル名(L): left.xlsx / ファイル名(R): right.xlsx @ Created by tabvane v.1.02. "
                          "threshold=1.0. target_columns=\"A\"."), "R1 text: %r" % info)
    check(d["R1"].hyperlink is not None and d["R1"].hyperlink.target.startswith("http"), "R1 link")
    equal(d["A3"].value, "#", "A3")
    equal(d["A3"].hyperlink.location, "'tabvane'!A1", "A3 link")
    equal((d["A3"].font.sz, bool(d["A3"].font.b), d["A3"].font.u), (18, False, None), "A3 font")
    equal([d.cell(3, c).value for c in range(2, 8)],
          ["結合文字(L)", "結合文字(R)", "check1", "check2", "差分有無", "差分理由"], "row 3 headers")
    equal((d["O3"].value, d["U3"].value, d["AA3"].value), ("Data", "Data", "Data ⇒ Data"), "sheet names")
    equal((d["O3"].font.sz, d["O3"].font.b), (18, True), "sheet-name font")
    equal([d.cell(4, c).value for c in (1, 14, 31)], ["label1", "label14", "label31"], "labels")
    equal(d.cell(4, 32).value, None, "no label over the last gutter")
    equal(d["B4"].font.color.rgb, "FFC0C0C0", "label font")
    # Decisions: Pair(1,1), Pair(2,2), Pair(3,3), LeftOnly(4), Pair(5,4), RightOnly(5).
    equal([d.cell(r, 6).value for r in range(5, 11)], [None, None, "x", "x", None, "x"], "flags")
    equal([d.cell(r, 14).value for r in range(5, 11)], [1, 2, 3, 4, 5, None], "left row numbers")
    equal([d.cell(r, 20).value for r in range(5, 11)], [1, 2, 3, None, 4, 5], "right row numbers")
    equal([d.cell(r, 26).value for r in range(5, 11)], [1, 2, 3, 4, 5, None], "left row numbers, merged")
    equal([d.cell(r, 32).value for r in range(5, 11)], [1, 2, 3, None, 4, 5], "right row numbers, merged")
    equal(d["A5"].value, "=ROW() - 4", "running number formula")
    equal((d["A5"].alignment.horizontal, d["A5"].alignment.vertical), ("left", "top"), "fxr")
    equal(d["B7"].value, "2みかん2002024-01-03x", "left joined text")
    equal(d["C7"].value, "2みかん2502024-01-03x", "right joined text")
    ratio = difflib.SequenceMatcher(None, d["B7"].value, d["C7"].value, autojunk=False).ratio()
    equal(d["H7"].value, "%.2f" % ratio, "similarity")
    equal(d["H5"].value, "1.00", "similarity of identical rows")
    equal(d["H8"].value, None, "no similarity in a one-sided row")
    # Copies keep formats and kinds (left row 3 is detail row 7).
    equal(d["Q7"].value, 200, "copied number")
    equal(d["Q7"].number_format, "#,##0", "copied number format")
    src = openpyxl.load_workbook(os.path.join(folder, "left.xlsx"))["Data"]
    equal((d["Q7"].font.color.rgb, d["Q7"].font.i), (src["C3"].font.color.rgb, True), "copied font")
    equal((d["P7"].alignment.horizontal, d["P7"].alignment.wrap_text), ("center", True), "copied alignment")
    equal(d["O7"].border.left.style, "thin", "copied border")
    equal(d["R7"].value, datetime.datetime(2024, 1, 3), "copied date")
    equal((d["O5"].font.b, fill_rgb(d["O5"])), (True, fill_rgb(src["A1"])), "copied header format")
    check(fill_rgb(src["A1"]) is not None, "source header fill")
    equal(d["S6"].value, "=1+1", "formula-like text copied")
    equal(d["S6"].data_type, "s", "formula-like text stays text")
    equal(fill_rgb(d["O4"]), ("FFC0C0C0", "FFC0C0C0"), "label row grey")
    # Merged view.
    changed = d["AC7"]
    equal(changed.value, "200" + CHGMK + "250", "changed merged cell")
    equal(fill_rgb(changed), ("FFB09EB9", "FFB09EB9"), "change fill")
    equal((changed.font.b, changed.font.i), (True, False), "change font")
    equal((changed.alignment.shrink_to_fit, changed.alignment.horizontal), (True, None), "shrink only")
    equal(changed.number_format, "#,##0", "changed cell keeps the number format")
    equal(d["AB7"].value, "みかん", "unchanged merged cell")
    equal(fill_rgb(d["AB7"]), None, "unchanged merged cell has no change fill")
    equal(d["AA8"].value, "3" + CHGMK, "left-only merged cell")
    equal(d["AA10"].value, CHGMK + "5", "right-only merged cell")
    equal(fill_rgb(d["AE10"]), ("FFB09EB9", "FFB09EB9"), "right-only fill")
    # Grey gutters and bands.
    for ref in ("N3", "N10", "T5", "Z9", "AF1", "AF10", "A2", "AE2"):
        equal(fill_rgb(d[ref]), ("FFC0C0C0", "FFC0C0C0"), "grey " + ref)
    equal(fill_rgb(d["R1"]), None, "R1 without fill")
    equal(d.row_dimensions[2].height, 2, "row 2 height")
    # Widths, hidden columns, panes.
    all_widths, hidden = column_info(d)
    widths = {k: all_widths.get(k) for k in
              ("A", "F", "G", "N", "T", "Z", "AF", "O", "P", "S", "U", "Y", "AA", "AE")}
    equal(widths, {"A": 5, "F": 3, "G": 15, "N": 5, "T": 5, "Z": 5, "AF": 5, "O": 8, "P": 20, "S": 30,
                   "U": 11, "Y": 40, "AA": 8, "AE": 30}, "widths")
    equal(hidden, sorted(["B", "C", "H", "I", "J", "K", "L", "M"]), "hidden columns")
    equal(d.freeze_panes, "N5", "frozen panes")
    # Table and conditional formats.
    tables = {t.displayName: t for t in d.tables.values()}
    equal(sorted(tables), ["t_table1"], "detail table")
    t = tables["t_table1"]
    equal(t.ref, "A4:AE10", "table range")
    equal((t.tableStyleInfo.name, t.tableStyleInfo.showFirstColumn, t.tableStyleInfo.showLastColumn,
           t.tableStyleInfo.showRowStripes, t.tableStyleInfo.showColumnStripes),
          ("s_table2", False, False, True, True), "table style")
    cfs = []
    for rng in d.conditional_formatting:
        for rule in rng.rules:
            cfs.append((str(rng.sqref), rule.type, rule.operator, rule.formula, rule.stopIfTrue,
                        rule.dxf.fill.fgColor.rgb if rule.dxf and rule.dxf.fill else None,
                        rule.dxf.font.b if rule.dxf and rule.dxf.font else None))
    equal(sorted(cfs), sorted([("O5:S10", "cellIs", "notEqual", ["U5"], True, "FFB09EB9", True),
                               ("U5:Y10", "cellIs", "notEqual", ["O5"], True, "FFB09EB9", True)]),
          "conditional formats")

    h = wb["sh01"]
    equal(h["O3"].value, HYPER, "formula-like sheet name")
    equal(h["O3"].data_type, "s", "formula-like sheet name stays text")
    equal(h["F5"].value, None, "identical rows are not flagged")
    equal({t.displayName for t in h.tables.values()}, {"t_table3"}, "second detail table")

    s = wb["tabvane"]
    equal(s["A1"].value, "エクセルシートの比較・差分結果報告書", "summary title")
    equal([s.cell(22, c).value for c in range(3, 7)], ["sh00", "Data", "Data", "1.00 / A"], "summary row 22")
    equal(s["C22"].hyperlink.location, "'sh00'!A1", "summary link")
    equal((s["D23"].value, s["D23"].data_type), (HYPER, "s"), "formula-like sheet name in the summary")
    equal(s["F23"].value, "1.00 / ", "threshold and empty column text")
    equal(s["J22"].value, "=IF(SUMPRODUCT(('sh00'!F:F=\"x\")*('sh00'!D:D<>\"\"))=H22, \"OK\", \"NG\")",
          "summary J22")
    equal(s["H23"].value, "=COUNTIF('sh01'!F:F, \"x\")", "summary H23")
    equal({t.displayName: t.ref for t in s.tables.values()}, {"t_table5": "C21:K23"}, "summary table")
    equal(s["K23"].border.bottom.color.rgb, "FF696969", "summary border")
    equal(s["J2"].border.left.style, "thin", "sign-off box")
    equal(s["B25"].value, "詳細は各シートを参照ください", "notes")
    check(str(s["B37"].value).startswith("Created by tabvane v.1.02 on "), "footer: %r" % s["B37"].value)
    check(re.search(r"It took \d+:\d\d:\d+\.\d\d second\.$", str(s["B37"].value)) is not None, "footer time")
    equal(column_info(s)[0], {"A": 3, "B": 3, "D": 15, "E": 15, "I": 30}, "summary widths")
    shutil.rmtree(folder)


def case_exits(cli, schemas):
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    make_fixtures(folder)

    code, stdout, _ = run_cli(cli, ["-q", "-o", "same.xlsx", "left.xlsx", "left.xlsx"], folder)
    equal(code, 0, "identical workbooks")
    equal(stdout, "", "-q prints nothing")

    # Default pairs: the titles common to both, in the left workbook's order.
    code, stdout, _ = run_cli(cli, ["-o", "default.xlsx", "left.xlsx", "right.xlsx"], folder)
    equal(code, 1, "default pairs with differences")
    wb = openpyxl.load_workbook(os.path.join(folder, "default.xlsx"))
    equal(wb.sheetnames, ["tabvane", "sh00", "sh01"], "default pair sheets")
    equal([wb["tabvane"].cell(r, 4).value for r in (22, 23)], ["Data", HYPER], "default pairs in left order")
    equal(wb["tabvane"]["F22"].value, "1.00 / ", "default threshold")

    code, _, stderr = run_cli(cli, ["-o", "none.xlsx", "missing.xlsx", "right.xlsx"], folder)
    equal(code, 2, "missing workbook")
    check("e: 指定されたファイルを開けませんでした" in stderr, "missing workbook message: %r" % stderr)
    check(not os.path.exists(os.path.join(folder, "none.xlsx")), "nothing saved after a load failure")

    code, _, stderr = run_cli(cli, ["-o", "skip.xlsx", "-p", "Data::Data", "-p", "Data::Nope",
                                    "left.xlsx", "right.xlsx"], folder)
    equal(code, 2, "a skipped pair is an error")
    check("sh01 skipped" in stderr, "skipped pair named: %r" % stderr)
    check(os.path.exists(os.path.join(folder, "skip.xlsx")), "the compared pairs are still saved")

    code, _, stderr = run_cli(cli, ["-o", "cols.xlsx", "-p", "Data::Data::1.00::A1",
                                    "left.xlsx", "right.xlsx"], folder)
    check(code in (0, 1), "an unparsable column text still compares: %d" % code)
    check("sh00: the column text cannot be parsed" in stderr, "column text warning: %r" % stderr)
    code, _, stderr = run_cli(cli, ["-q", "-o", "cols.xlsx", "-p", "Data::Data::1.00::A1",
                                    "left.xlsx", "right.xlsx"], folder)
    equal(stderr, "", "-q keeps the column text warning quiet")

    for bad in (["-p", "Data::Data::0.33"], ["-p", "Data::Data::0.80::A"], ["-p", "Data"],
                ["-p", "::Data"], ["--bogus"], ["left.xlsx"]):
        code, _, stderr = run_cli(cli, ["-o", "bad.xlsx"] + bad + (["left.xlsx", "right.xlsx"]
                                                                   if bad != ["left.xlsx"] else []), folder)
        equal(code, 2, "usage error %r" % bad)
    check(not os.path.exists(os.path.join(folder, "bad.xlsx")), "nothing saved after a usage error")

    code, _, stderr = run_cli(cli, ["-o", os.path.join("no", "such", "dir.xlsx"), "left.xlsx", "right.xlsx"], folder)
    equal(code, 2, "unwritable result path")
    check("e: 指定されたファイルに保存できませんでした" in stderr, "save failure message: %r" % stderr)

    many = []
    for k in range(33):
        many += ["-p", "Data::Data"]
    code, _, stderr = run_cli(cli, ["-o", "bad.xlsx"] + many + ["left.xlsx", "right.xlsx"], folder)
    equal(code, 2, "33 pairs")

    wide = openpyxl.Workbook()
    wide.active.title = "s0"
    for k in range(1, 33 + 1):
        wide.create_sheet("s%d" % k)
    wide.save(os.path.join(folder, "many.xlsx"))
    code, _, stderr = run_cli(cli, ["-o", "bad.xlsx", "many.xlsx", "many.xlsx"], folder)
    equal(code, 2, "34 common sheets")
    check("34" in stderr, "common sheet count named: %r" % stderr)

    # Column text taken as typed after the third "::", blanks kept.
    code, _, _ = run_cli(cli, ["-o", "cols.xlsx", "-p", "Data::Data::1.00::A, C", "left.xlsx", "right.xlsx"],
                         folder)
    equal(code, 1, "column text with a blank")
    wb = openpyxl.load_workbook(os.path.join(folder, "cols.xlsx"))
    equal(wb["tabvane"]["F22"].value, "1.00 / A, C", "column text as typed")
    shutil.rmtree(folder)


def libreoffice_values(folder, paths):
    """Converts `paths` with LibreOffice headless (which computes the formulas)
    and returns the converted paths."""
    profile = os.path.join(folder, "lo-profile")
    outdir = os.path.join(folder, "lo-out")
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", "xlsx",
                    "--outdir", outdir] + paths, check=True, capture_output=True, timeout=240)
    return [os.path.join(outdir, os.path.basename(p)) for p in paths]


def case_libreoffice(cli, schemas):
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    make_fixtures(folder)
    out, code, _, _ = main_run(cli, folder)
    equal(code, 1, "exit status")
    flagged = [7, 8, 10]  # rows of sh00 with "x" in F
    marked = []
    for name, d_rows, e_rows in (("untouched.xlsx", [], []), ("some.xlsx", [7, 8], flagged),
                                 ("all.xlsx", flagged, [7])):
        wb = openpyxl.load_workbook(out)
        for r in d_rows:
            wb["sh00"].cell(r, 4).value = "ok"
        for r in e_rows:
            wb["sh00"].cell(r, 5).value = "ok"
        path = os.path.join(folder, name)
        wb.save(path)
        marked.append(path)
    converted = libreoffice_values(folder, marked)
    want = {
        "untouched.xlsx": ("あり", 3, "NG", "NG"),
        "some.xlsx": ("あり", 3, "NG", "OK"),
        "all.xlsx": ("あり", 3, "OK", "NG"),
    }
    for path in converted:
        s = openpyxl.load_workbook(path, data_only=True)["tabvane"]
        name = os.path.basename(path)
        equal(tuple(s.cell(22, c).value for c in (7, 8, 10, 11)), want[name], "sh00 summary in " + name)
        equal(tuple(s.cell(23, c).value for c in (7, 8, 10, 11)), ("なし", 0, "OK", "OK"), "sh01 summary in " + name)
    shutil.rmtree(folder)


def case_schema(cli, schemas):
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    make_fixtures(folder)
    out, code, _, _ = main_run(cli, folder)
    equal(code, 1, "exit status")
    parts = os.path.join(folder, "parts")
    with zipfile.ZipFile(out) as z:
        z.extractall(parts)
    sml = os.path.join(schemas, "transitional", "sml.xsd")
    if not os.path.exists(sml):
        check(False, "no schema at %s (set TABVANE_SHARED_DIR)" % sml)
        return
    checks = [(p, sml) for p in
              glob.glob(os.path.join(parts, "xl", "worksheets", "*.xml")) +
              glob.glob(os.path.join(parts, "xl", "tables", "*.xml")) +
              [os.path.join(parts, "xl", n) for n in ("workbook.xml", "styles.xml", "sharedStrings.xml")]]
    checks.append((os.path.join(parts, "[Content_Types].xml"), os.path.join(schemas, "opc", "opc-contentTypes.xsd")))
    for rels in glob.glob(os.path.join(parts, "**", "*.rels"), recursive=True):
        checks.append((rels, os.path.join(schemas, "opc", "opc-relationships.xsd")))
    equal(len(glob.glob(os.path.join(parts, "xl", "tables", "*.xml"))), 3, "table parts")
    for part, xsd in checks:
        with open(part, "rb") as f:
            data = f.read().replace(b' xml:space="preserve"', b"")
        proc = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", xsd, "-"], input=data,
                              capture_output=True, timeout=120)
        check(proc.returncode == 0, "%s does not validate: %s" % (os.path.relpath(part, parts),
                                                                 proc.stderr.decode(errors="replace")[-600:]))
    shutil.rmtree(folder)


def case_examples(cli, schemas):
    """The bundled example workbooks, with the pairs that `make run` uses."""
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "examples")
    out = os.path.join(folder, "examples.xlsx")
    code, stdout, stderr = run_cli(cli, ["-o", out, "-p", "商品一覧::商品一覧::1.00::A", "-p", "議事録::議事録::0.70",
                                         "-p", "Config::Config::1.00::A/B",
                                         os.path.join(examples, "left.xlsx"), os.path.join(examples, "right.xlsx")],
                                   folder)
    equal(code, 1, "exit status: %s" % stderr)
    equal(stdout.splitlines()[:3],
          ["sh00: 商品一覧 (11 rows) / 商品一覧 (12 rows): 6 differing rows "
           "(3 changed, 1 left only, 2 right only; 7 unchanged)",
           "sh01: 議事録 (5 rows) / 議事録 (6 rows): 4 differing rows "
           "(3 changed, 0 left only, 1 right only; 2 unchanged)",
           "sh02: Config (5 rows) / Config (5 rows): 2 differing rows "
           "(2 changed, 0 left only, 0 right only; 3 unchanged)"], "pair lines")
    wb = openpyxl.load_workbook(out)
    p = wb["sh00"]  # cmax 6: left O-T, right V-AA, merged AC-AH
    equal([p.cell(r, 6).value for r in range(5, 18)],
          [None, None, "x", None, "x", None, "x", "x", "x", None, None, None, "x"], "product flags")
    equal(p["AE7"].value, "80" + CHGMK + "85", "changed price")
    equal(p["AG11"].value, "2024-04-09" + CHGMK + "2024-04-11", "moved date")
    equal(p["AC9"].value, "A-004" + CHGMK, "deleted row")
    equal(p["AC13"].value, CHGMK + "A-011", "inserted row")
    equal(p["AG10"].value, datetime.datetime(2024, 4, 8), "unchanged date copied as a date")
    equal((p["X7"].font.b, p["X7"].font.color.rgb[-6:]), (True, "C00000"), "right format copied")
    m = wb["sh01"]
    equal([m.cell(r, 6).value for r in range(5, 11)], [None, "x", None, "x", "x", "x"], "minutes flags")
    equal(m["Y6"].value, "りんごの単価を120円に据え置く" + CHGMK + "りんごの単価を130円に上げる", "similar row")
    equal(m["Y9"].value, CHGMK + "週末にいちごの試食会を開く", "inserted minute")
    c = wb["sh02"]
    equal([c.cell(r, 6).value for r in range(5, 10)], [None, None, "x", None, "x"], "settings flags")
    equal(c["Y6"].value, "prices in yen" + CHGMK + "all prices in yen", "comment outside the compare columns")
    equal(c["X9"].value, "19:00:00" + CHGMK + "20:00:00", "changed time")
    shutil.rmtree(folder)


EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "examples")
EXAMPLE_PAIRS = ["-p", "商品一覧::商品一覧::1.00::A", "-p", "議事録::議事録::0.70", "-p", "Config::Config::1.00::A/B"]
# A formula cell's cached value in the sheet XML, with the type attribute it needs.
CACHED_VALUE = re.compile(rb'(<c [^>]*?)(?: t="(?:str|b|e|n)")?(><f>[^<]*</f>)<v>[^<]*</v>')


def strip_cached(src, dst):
    """Copies a result without the values cached beside its formulas, so that
    whoever opens the copy must compute them."""
    with zipfile.ZipFile(src) as z, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as out:
        for info in z.infolist():
            data = z.read(info)
            if info.filename.startswith("xl/worksheets/sheet"):
                data = CACHED_VALUE.sub(rb"\1\2", data)
                check(b"</f><v>" not in data, "%s: a cached value left in %s" % (dst, info.filename))
            out.writestr(info, data)


def case_cached(cli, schemas):
    """Every formula carries the value LibreOffice computes for it: results
    of the examples, of a run with skipped pairs and of pairs with and
    without differences; LibreOffice converts copies stripped of the cached
    values, and each formula cell's computed value must equal the cached one."""
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    make_fixtures(folder)
    runs = {
        "examples": (EXAMPLE_PAIRS + [os.path.join(EXAMPLES, "left.xlsx"), os.path.join(EXAMPLES, "right.xlsx")],
                     1),
        "skipped": (["-p", "Data::Data::1.00::A", "-p", "Data::Nope", "-p", "OnlyLeft::OnlyLeft",
                     "-p", HYPER + "::" + HYPER, "-p", "Data::Data::0.50", "left.xlsx", "right.xlsx"], 2),
        "mixed": (["-p", HYPER + "::" + HYPER, "-p", "Data::Data", "-p", "Data::Data::1.00::B/C",
                   "-p", "Data::Data::1.00::Z", "left.xlsx", "right.xlsx"], 1),
        "identical": (["left.xlsx", "left.xlsx"], 0),
    }
    results, stripped = {}, []
    for name, (args, want_code) in runs.items():
        out = os.path.join(folder, name + ".xlsx")
        code, _, stderr = run_cli(cli, ["-q", "-o", out] + args, folder)
        equal(code, want_code, "%s: exit status (%s)" % (name, stderr.strip()))
        results[name] = out
        bare = os.path.join(folder, "bare", name + ".xlsx")
        os.makedirs(os.path.dirname(bare), exist_ok=True)
        strip_cached(out, bare)
        stripped.append(bare)
    computed = dict(zip(runs, libreoffice_values(folder, stripped)))
    for name, out in results.items():
        formulas = openpyxl.load_workbook(out)
        cached = openpyxl.load_workbook(out, data_only=True)
        lo = openpyxl.load_workbook(computed[name], data_only=True)
        seen = {"summary": 0, "detail": 0}
        for title in formulas.sheetnames:
            for row in formulas[title].iter_rows():
                for cell in row:
                    if cell.data_type != "f":
                        continue
                    seen["summary" if title == "tabvane" else "detail"] += 1
                    mine = cached[title][cell.coordinate].value
                    theirs = lo[title][cell.coordinate].value
                    check(mine is not None and mine == theirs and type(mine) is type(theirs),
                          "%s %s!%s %s: cached %r, LibreOffice %r" % (name, title, cell.coordinate, cell.value,
                                                                   mine, theirs))
        summary_rows = len(formulas.sheetnames) - 1
        equal(seen["summary"], 4 * summary_rows, name + ": summary formulas compared")
        detail_rows = sum(formulas[t].max_row - 4 for t in formulas.sheetnames[1:])
        equal(seen["detail"], detail_rows, name + ": running numbers compared")
        # The summary rows as cached, against the x flags counted in each detail sheet.
        s = cached["tabvane"]
        kinds = set()
        for r in range(22, 22 + summary_rows):
            d = cached[s.cell(r, 3).value]
            flags = sum(1 for row in range(5, d.max_row + 1) if d.cell(row, 6).value == "x")
            kinds.add(flags > 0)
            want = ("あり", flags, "NG", "NG") if flags else ("なし", 0, "OK", "OK")
            equal(tuple(s.cell(r, c).value for c in (7, 8, 10, 11)), want, "%s: summary row %d" % (name, r))
        if name in ("skipped", "mixed"):
            equal(kinds, {True, False}, name + ": pairs with and without differences")
    shutil.rmtree(folder)


def pdf_pages(pdf):
    """The text of each page of `pdf` (pdftotext, layout kept) and its size in points."""
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "999", pdf], capture_output=True, text=True,
                          check=True).stdout
    sizes = [tuple(float(v) for v in m) for m in re.findall(r"Page +\d+ size: +([\d.]+) x ([\d.]+)", info)]
    pages = []
    for k in range(1, len(sizes) + 1):
        pages.append(subprocess.run(["pdftotext", "-layout", "-f", str(k), "-l", str(k), pdf, "-"],
                                    capture_output=True, text=True, check=True).stdout)
    return pages, sizes


def word_heights(pdf, page, pattern):
    """The heights in points of the words on `page` that match `pattern` (pdftotext -bbox)."""
    html = subprocess.run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), pdf, "-"],
                          capture_output=True, text=True, check=True).stdout
    out = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                         html):
        if re.fullmatch(pattern, m.group(5)):
            out.append(float(m.group(4)) - float(m.group(2)))
    return out


def case_print(cli, schemas):
    """The print layout through LibreOffice's PDF export: the examples' summary
    on one landscape page; a detail sheet of 200 rows and 20 columns with
    rows 1 to 4 on every one of its pages, at a readable size."""
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    for side in ("left", "right"):
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "Wide"
        ws.append(["col%d" % c for c in range(1, 21)])
        for r in range(1, 200):
            row = ["K%04d" % r] + ["v%d-%d" % (r, c) for c in range(2, 21)]
            if side == "right" and r % 7 == 0:
                row[5] = "changed %d" % r
            ws.append(row)
        wb.save(os.path.join(folder, side + "_wide.xlsx"))
    examples = os.path.join(folder, "examples.xlsx")
    wide = os.path.join(folder, "wide.xlsx")
    code, _, err = run_cli(cli, ["-q", "-o", examples] + EXAMPLE_PAIRS +
                           [os.path.join(EXAMPLES, "left.xlsx"), os.path.join(EXAMPLES, "right.xlsx")], folder)
    equal(code, 1, "examples: %s" % err)
    code, _, err = run_cli(cli, ["-q", "-o", wide, "-p", "Wide::Wide::1.00::A", "left_wide.xlsx", "right_wide.xlsx"],
                           folder)
    equal(code, 1, "wide pair: %s" % err)
    profile = os.path.join(folder, "lo-profile")
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", "pdf",
                    "--outdir", folder, examples, wide], check=True, capture_output=True, timeout=240)

    pages, sizes = pdf_pages(os.path.join(folder, "examples.pdf"))
    check(all(w > h for w, h in sizes), "examples: every page landscape: %r" % sizes)
    first = pages[0]
    for text in ("エクセルシートの比較・差分結果報告書", "review", "シート名", "sh02", "＜補足・注意事項＞",
                 "Created by tabvane v.1.02"):
        check(text in first, "examples: the summary's page 1 holds %r" % text)
    check(all("＜補足・注意事項＞" not in p and "シート名" not in p for p in pages[1:]),
          "examples: the summary on one page")
    equal(len(pages), 4, "examples: the summary and one page per detail sheet")
    for k, (page, sheet) in enumerate(zip(pages[1:], ("商品一覧 ⇒ 商品一覧", "議事録 ⇒ 議事録", "Config ⇒ Config"))):
        check(sheet in page and "差分理由" in page and "sh%02d" % k in page,
              "examples: page %d prints detail sheet sh%02d with its headers" % (k + 2, k))

    pages, sizes = pdf_pages(os.path.join(folder, "wide.pdf"))
    detail = pages[1:]
    check(len(detail) >= 3, "wide pair: 200 rows take several pages: %d" % len(detail))
    check(all(w > h for w, h in sizes), "wide pair: every page landscape")
    numbers = set()
    for k, page in enumerate(detail):
        where = "wide pair, page %d" % (k + 2)
        for text in ("tabvane 比較・差分結果", "check1", "check2", "差分理由", "label1", "Wide ⇒ Wide", "sh00"):
            equal(page.count(text), 1, "%s: %r once" % (where, text))
        check(re.search(r"\b%d ?/ ?%d\b" % (k + 2, len(pages)), page) is not None, where + ": page number")
        # The merged block's first and last columns, and the running number in A.
        check("col1" in page or "K0" in page, where + ": merged block's first column")
        check("col20" in page or re.search(r"v\d+-20", page), where + ": merged block's last column")
        numbers.update(int(m) for m in re.findall(r"^ *(\d+) ", page, re.M))
    check(set(range(1, 201)) <= numbers, "wide pair: every running number 1 to 200 printed")
    heights = word_heights(os.path.join(folder, "wide.pdf"), 2, r"v\d+-\d+")
    check(len(heights) > 100, "wide pair: cell texts found on page 2")
    # 11-point text printed at half size or more: words at least 5.5 points high.
    check(heights and min(heights) >= 5.5, "wide pair: text height %.1f points" % (min(heights or [0])))
    shutil.rmtree(folder)


def raw_entries(path):
    """Each entry of a zip file: its local header fields (from the version on, but
    the CRC and sizes), CRC, sizes and its data as stored, by name, in order."""
    out = {}
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        for info in z.infolist():
            f.seek(info.header_offset)
            head = f.read(30)
            name_len, extra_len = struct.unpack("<HH", head[26:30])
            f.seek(info.header_offset + 30 + name_len + extra_len)
            out[info.filename] = (head[4:14], info.CRC, info.compress_size, info.file_size,
                                  f.read(info.compress_size))
    return out


def case_threads(cli, schemas):
    """The result is the same whatever the number of the writer's threads
    (TABVANE_THREADS): every part has the same header, CRC, size and inflated
    bytes, but the shared strings, whose footer tells the time of the run."""
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    rows = 6000
    for side in ("left", "right"):
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "Big"
        ws.append(["id"] + ["c%d" % c for c in range(1, 12)])
        for r in range(1, rows + 1):
            changed = side == "right" and r % 50 == 0
            ws.append([r] + ["t%d-%d%s" % (r, c, "x" if changed and c == 3 else "") for c in range(1, 6)]
                      + [r * c * 0.5 for c in range(6, 12)])
        wb.save(os.path.join(folder, side + ".xlsx"))
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "examples")
    runs = [(["-p", "Big::Big::1.00::A", "left.xlsx", "right.xlsx"], "big"),
            (["-p", "商品一覧::商品一覧::1.00::A", "-p", "議事録::議事録::0.70",
              os.path.join(examples, "left.xlsx"), os.path.join(examples, "right.xlsx")], "examples")]
    for args, label in runs:
        results = []
        for threads in ("1", "3"):
            out = os.path.join(folder, "%s-%s.xlsx" % (label, threads))
            env = dict(os.environ, TABVANE_THREADS=threads)
            proc = subprocess.run([cli, "-q", "-o", out] + args, cwd=folder, env=env, capture_output=True,
                                  timeout=300)
            check(proc.returncode in (0, 1), "%s, %s threads: exit %d %r" % (label, threads, proc.returncode,
                                                                          proc.stderr))
            results.append(out)
        a, b = raw_entries(results[0]), raw_entries(results[1])
        equal(list(a), list(b), "%s: the parts" % label)
        for name in a:
            if name == "xl/sharedStrings.xml":
                with zipfile.ZipFile(results[0]) as za, zipfile.ZipFile(results[1]) as zb:
                    footer = re.compile(rb" on [0-9/]+ [0-9:]+\. It took [0-9:.]+ second\.")
                    check(footer.sub(b"", za.read(name)) == footer.sub(b"", zb.read(name)),
                          "%s: %s differs beyond the footer's time" % (label, name))
            else:
                # Local header fields, CRC and size; not the deflated bytes, which ISA-L may
                # encode a few bytes differently (both valid) when its threads are preempted.
                check(b.get(name) is not None and a[name][:2] == b[name][:2] and a[name][3] == b[name][3],
                      "%s: %s differs between 1 and 3 threads" % (label, name))
                with zipfile.ZipFile(results[0]) as za, zipfile.ZipFile(results[1]) as zb:
                    check(za.read(name) == zb.read(name), "%s: %s inflates to other bytes" % (label, name))
        if label == "big":
            check(a["xl/worksheets/sheet2.xml"][3] > 2_000_000, "the detail sheet is cut into several pieces")
    shutil.rmtree(folder)


# ---------------------------------------------------------------- changed characters

SML = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REMOVED = {"b": None, "strike": None, "color": "FF8B0000"}
ADDED = {"b": None, "u": None, "color": "FF00008B"}
LONG = "x" * 5000


def make_change_fixtures(folder):
    """A sheet "T" keyed by column A whose changed cells cover the kinds of
    change: an insertion in Japanese, numbers, surrogate pairs, a replaced
    word, texts without a common character, texts over the bound, a value on
    one side only, an unchanged cell and a row on the left only. openpyxl
    stores texts as given: "_x005F_" reads back as "_", so the last column
    holds a literal "_x0041_" that the runs cut in the middle."""
    rows = {
        "left": [[1, "仕様書_第3版_2024年4月1日改訂", 37602, "a\U0001F600b"],
                 [2, "abc", LONG + "1", "same"],
                 [3, None, "the red car", "_x005F_x0041_ 東京都港区"],
                 [4, "solo", 1, "x"]],
        "right": [[1, "仕様書_第3版_2024年4月11日改訂", 38602, "a\U0001F601b"],
                  [2, "xyz", LONG + "2", "same"],
                  [3, "new", "the blue car", "_x005F_x0042_ 東京都品川区"]],
    }
    for side, data in rows.items():
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "T"
        for row in data:
            ws.append(row)
        wb.save(os.path.join(folder, side + ".xlsx"))
    return rows


ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def rich_runs(si, decode):
    """[(text, {property: value})] of a shared string; one run without
    properties for a plain <si><t>. With `decode`, each <t>'s "_xHHHH_"
    escapes are decoded, as a reader that reads run by run does."""
    def text_of(t):
        raw = t.text or ""
        return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), raw) if decode else raw
    runs = []
    for child in si:
        if child.tag == SML + "t":
            runs.append((text_of(child), {}))
        elif child.tag == SML + "r":
            props = {}
            rpr = child.find(SML + "rPr")
            if rpr is not None:
                for p in rpr:
                    name = p.tag[len(SML):]
                    props[name] = p.get("rgb") if name == "color" else p.get("val")
            runs.append((text_of(child.find(SML + "t")), props))
    return runs


def detail_strings(path, sheet, decode=True):
    """{(row, col): runs} of the shared-string cells of `sheet` in the workbook at `path`."""
    import xml.etree.ElementTree as ET
    with zipfile.ZipFile(path) as z:
        book = ET.fromstring(z.read("xl/workbook.xml"))
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        rid = [s.get("{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id")
               for s in book.iter(SML + "sheet") if s.get("name") == sheet][0]
        target = [r.get("Target") for r in rels if r.get("Id") == rid][0].lstrip("/")
        target = target if target.startswith("xl/") else "xl/" + target
        names = z.namelist()
        strings_name = [n for n in names if n.lower() == "xl/sharedstrings.xml"][0]
        table = [rich_runs(si, decode) for si in ET.fromstring(z.read(strings_name)).iter(SML + "si")]
        cells = {}
        for c in ET.fromstring(z.read(target)).iter(SML + "c"):
            if c.get("t") != "s":
                continue
            ref = c.get("r")
            letters = re.match("[A-Z]+", ref).group(0)
            col = 0
            for ch in letters:
                col = col * 26 + ord(ch) - 64
            cells[(int(ref[len(letters):]), col)] = table[int(c.find(SML + "v").text)]
        return cells


def expected_runs(left, right):
    """The runs a changed cell "left => right" must have, from difflib's
    matching blocks: None when it must be plain."""
    if not left or not right or len(left) > 4000 or len(right) > 4000:
        return None
    blocks = difflib.SequenceMatcher(None, left, right, autojunk=False).get_matching_blocks()
    common = sum(m.size for m in blocks)
    if common == 0 or (common == len(left) == len(right)):
        return None
    kept_left, kept_right = [False] * len(left), [False] * len(right)
    for m in blocks:
        for k in range(m.size):
            kept_left[m.a + k] = kept_right[m.b + k] = True
    chars = [(ch, {} if kept else REMOVED) for ch, kept in zip(left, kept_left)]
    chars += [(ch, {}) for ch in CHGMK]
    chars += [(ch, {} if kept else ADDED) for ch, kept in zip(right, kept_right)]
    runs = []
    for ch, props in chars:
        if runs and runs[-1][1] == props:
            runs[-1] = (runs[-1][0] + ch, props)
        else:
            runs.append((ch, props))
    return runs


def cell_text(v):
    """The text of a fixture value as the reader reads it."""
    return "" if v is None else str(v).replace("_x005F_", "_")


def case_changes(cli, schemas):
    """Changed cells with both values carry runs of the removed and added
    characters, the common ones and the change mark in the cell's font, as
    difflib's matching blocks say; the others stay plain; --plain-changes
    writes the same values without any run; LibreOffice reads the runs."""
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    rows = make_change_fixtures(folder)
    results = {}
    for label, extra in (("rich", []), ("plain", ["--plain-changes"])):
        out = os.path.join(folder, label + ".xlsx")
        code, _, stderr = run_cli(cli, ["-q", "-o", out, "-p", "T::T::1.00::A"] + extra +
                                  ["left.xlsx", "right.xlsx"], folder)
        equal(code, 1, "exit status (%s): %s" % (label, stderr))
        results[label] = out
    cmax = 4
    merged = 17 + 2 * cmax
    cells = detail_strings(results["rich"], "sh00")
    rich_cells = 0
    for r, left in enumerate(rows["left"]):
        right = rows["right"][r] if r < len(rows["right"]) else None
        for c in range(1, cmax + 1):
            runs = cells.get((5 + r, merged + c - 1))
            lv = left[c - 1]
            rv = right[c - 1] if right else None
            if right is None or cell_text(lv) == cell_text(rv):
                check(runs is None or len(runs) == 1, "row %d col %d: plain, got %r" % (r, c, runs))
                continue
            want = expected_runs(cell_text(lv), cell_text(rv))
            text = cell_text(lv) + CHGMK + cell_text(rv)
            if lv is None:
                text = CHGMK + cell_text(rv)
            got_text = "".join(t for t, _ in runs)
            equal(got_text, text[:32767], "row %d col %d: the characters" % (r, c))
            if want is None:
                equal(len(runs), 1, "row %d col %d: plain" % (r, c))
            else:
                equal(runs, want, "row %d col %d: the runs" % (r, c))
                rich_cells += 1
    equal(rich_cells, 5, "cells with runs")
    # The same values with --plain-changes, and no run anywhere.
    plain_cells = detail_strings(results["plain"], "sh00")
    equal(sorted(plain_cells), sorted(cells), "the same text cells with --plain-changes")
    for at, runs in plain_cells.items():
        check(len(runs) == 1 and runs[0][1] == {}, "plain cell %r: %r" % (at, runs))
        equal(runs[0][0], "".join(t for t, _ in cells[at]), "the characters of %r" % (at,))
    for name in ("rich", "plain"):
        wb = openpyxl.load_workbook(results[name])
        cell = wb["sh00"].cell(5, merged + 1)
        equal(cell.font.b, True, "%s: the change font" % name)
        equal(cell.fill.fgColor.rgb[-6:], "B09EB9", "%s: the change fill" % name)
    # The shared strings validate against the schema.
    sml = os.path.join(schemas, "transitional", "sml.xsd")
    if os.path.exists(sml):
        with zipfile.ZipFile(results["rich"]) as z:
            data = z.read("xl/sharedStrings.xml").replace(b' xml:space="preserve"', b"")
        proc = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", sml, "-"], input=data,
                              capture_output=True, timeout=120)
        check(proc.returncode == 0, "sharedStrings.xml: " + proc.stderr.decode(errors="replace")[-600:])
    else:
        check(False, "no schema at %s (set TABVANE_SHARED_DIR)" % sml)
    # LibreOffice opens the result and writes the runs back: struck are the
    # removed characters, underlined the added ones.
    converted = libreoffice_values(folder, [results["rich"]])[0]
    # (LibreOffice writes "_xHHHH_" texts without escaping them.)
    lo_cells = detail_strings(converted, "sh00", decode=False)
    for at, runs in cells.items():
        if len(runs) == 1:
            continue
        lo = lo_cells.get(at)
        check(lo is not None, "LibreOffice kept the text at %r" % (at,))
        if lo is None:
            continue
        equal("".join(t for t, _ in lo), "".join(t for t, _ in runs), "LibreOffice text at %r" % (at,))
        for prop, colour in (("strike", "FF8B0000"), ("u", "FF00008B")):
            want = "".join(t for t, p in runs if prop in p)
            got = "".join(t for t, p in lo if prop in p and p.get("color", "").upper().endswith(colour[2:]))
            equal(got, want, "LibreOffice %s at %r" % (prop, at))
    shutil.rmtree(folder)


def case_two_runs(cli, schemas):
    """Two runs in one process (`cli` is the two-run helper): table numbers go on."""
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    make_fixtures(folder)
    first, second = os.path.join(folder, "first.xlsx"), os.path.join(folder, "second.xlsx")
    proc = subprocess.run([cli, "left.xlsx", "right.xlsx", first, second], cwd=folder, capture_output=True,
                          text=True, timeout=300)
    equal(proc.returncode, 0, "two runs: %s" % proc.stderr)
    for path, numbers in ((first, (1, 2, 3, 4)), (second, (5, 6, 7, 8))):
        wb = openpyxl.load_workbook(path)
        tables = {}
        for name in wb.sheetnames:
            for t in wb[name].tables.values():
                tables[t.displayName] = (name, t.ref, t.tableStyleInfo.name)
        equal(tables, {"t_table%d" % numbers[0]: ("sh00", "A4:AE11", "s_table%d" % numbers[1]),
                       "t_table%d" % numbers[2]: ("tabvane", "C21:K22", "s_table%d" % numbers[3])},
              "tables of " + os.path.basename(path))
    shutil.rmtree(folder)


def case_summary_json(cli, schemas):
    """--summary-json: Python's json reads the file, openpyxl the result
    workbook and the inputs; the two tell the same story."""
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    make_fixtures(folder)
    out = os.path.join(folder, "result.xlsx")
    summary = os.path.join(folder, "summary.json")
    code, stdout, stderr = run_cli(cli, ["-o", out, "--summary-json", summary,
                                         "-p", "Data::Data::1.00::A", "-p", "Data::Nope",
                                         "-p", HYPER + "::" + HYPER, "left.xlsx", "right.xlsx"], folder)
    equal(code, 2, "a skipped pair is an error, the rest is saved: %s" % stderr)
    with open(summary, encoding="utf-8") as f:
        data = json.load(f)
    equal(sorted(data), ["pairs", "saved", "skipped"], "top-level keys")
    equal(data["saved"], out, "saved path")
    check(stdout.splitlines()[-1] == "saved: " + data["saved"], "saved path as printed: %r" % stdout)

    wb = openpyxl.load_workbook(out)
    equal(wb.sheetnames, ["tabvane"] + [p["sheet"] for p in data["pairs"]], "one detail sheet per pair")
    inputs = {side: openpyxl.load_workbook(os.path.join(folder, side + ".xlsx")) for side in ("left", "right")}
    summary_rows = {wb["tabvane"].cell(r, 3).value: r for r in range(22, 22 + len(data["pairs"]))}
    printed = stdout.splitlines()[:-1]
    equal(len(printed), len(data["pairs"]), "one printed line per pair")
    for pair, line in zip(data["pairs"], printed):
        name = pair["sheet"]
        r = summary_rows.get(name)
        check(r is not None, "%s has a summary row" % name)
        if r is None:
            continue
        s = wb["tabvane"]
        equal((s.cell(r, 4).value, s.cell(r, 5).value), (pair["left_sheet"], pair["right_sheet"]),
              name + " sheet names")
        d = wb[name]
        flags = sum(1 for row in range(5, d.max_row + 1) if d.cell(row, 6).value == "x")
        equal(pair["differing_rows"], flags, name + " differing rows against the x flags")
        equal(pair["left_rows"], inputs["left"][pair["left_sheet"]].max_row, name + " left rows")
        equal(pair["right_rows"], inputs["right"][pair["right_sheet"]].max_row, name + " right rows")
        equal(pair["columns_unparsed"], False, name + " column text parsed")
        kinds = row_kinds(d)
        equal({k: pair[k + "_rows"] for k in kinds}, kinds, name + " detail rows by kind")
        equal(pair["changed_rows"] + pair["left_only_rows"] + pair["right_only_rows"],
              pair["differing_rows"], name + " differing rows by kind")
        equal(line, "%s: %s (%d rows) / %s (%d rows): %d differing rows "
                    "(%d changed, %d left only, %d right only; %d unchanged)" % (
                        name, pair["left_sheet"], pair["left_rows"], pair["right_sheet"], pair["right_rows"],
                        pair["differing_rows"], pair["changed_rows"], pair["left_only_rows"],
                        pair["right_only_rows"], pair["unchanged_rows"]), name + " printed line")
    equal([p["sheet"] for p in data["pairs"]], ["sh00", "sh02"], "compared pairs")
    equal(data["skipped"], [{"sheet": "sh01", "left_sheet": "Data", "right_sheet": "Nope",
                              "reason": 'the right workbook has no sheet "Nope"'}], "skipped pairs")
    check("sh01 skipped: " + data["skipped"][0]["reason"] in stderr, "skip reason as printed: %r" % stderr)

    # A failed run writes no summary and leaves an older one as it was.
    with open(summary, "w", encoding="utf-8") as f:
        f.write("old")
    code, _, _ = run_cli(cli, ["-o", "none.xlsx", "--summary-json", summary, "missing.xlsx", "right.xlsx"],
                         folder)
    equal(code, 2, "missing workbook")
    with open(summary, encoding="utf-8") as f:
        equal(f.read(), "old", "summary after a failed run")

    # A summary path that names the result or an input workbook is refused before the run.
    for clash in (["-o", "clash.xlsx", "--summary-json", "clash.xlsx"],
                  ["-o", "other.xlsx", "--summary-json", os.path.join(folder, "left.xlsx")]):
        before = open(os.path.join(folder, "left.xlsx"), "rb").read()
        code, _, stderr = run_cli(cli, clash + ["left.xlsx", "right.xlsx"], folder)
        equal(code, 2, "clashing summary path %r" % clash)
        check("--summary-json" in stderr, "clash named: %r" % stderr)
        check(not os.path.exists(os.path.join(folder, "clash.xlsx")), "no result after a clash")
        equal(open(os.path.join(folder, "left.xlsx"), "rb").read(), before, "input untouched")

    # The result named through a link to its folder, or through the working
    # directory's /proc entry, before it exists: refused before the run.
    os.symlink(folder, os.path.join(folder, "here"))
    for summary_path in (os.path.join(folder, "here", "named.xlsx"), "/proc/self/cwd/named.xlsx"):
        code, _, stderr = run_cli(cli, ["-o", "named.xlsx", "--summary-json", summary_path,
                                        "left.xlsx", "right.xlsx"], folder)
        equal(code, 2, "summary naming the result through %s" % summary_path)
        check("--summary-json" in stderr and "names the result workbook" in stderr, "named: %r" % stderr)
        check(not os.path.exists(os.path.join(folder, "named.xlsx")), "no result written: " + summary_path)

    # A folder that does not exist or cannot be written to: refused before the run.
    for summary_path, cause in ((os.path.join(folder, "no", "such", "s.json"), "does not exist"),
                                ("/proc/s.json", "cannot write in the folder")):
        code, _, stderr = run_cli(cli, ["-o", "early.xlsx", "--summary-json", summary_path,
                                        "left.xlsx", "right.xlsx"], folder)
        equal(code, 2, "summary in %s" % summary_path)
        check(cause in stderr, "summary folder problem named: %r" % stderr)
        check(not os.path.exists(os.path.join(folder, "early.xlsx")), "no result before a summary problem")

    # A result name that is not UTF-8 comes back exactly, as Python decodes file names.
    odd = os.path.join(os.fsencode(folder), b"r\xff\xe5sult.xlsx")
    proc = subprocess.run([os.fsencode(cli), b"-q", b"-o", odd, b"--summary-json", b"odd.json", b"-p", b"Data::Data",
                           b"left.xlsx", b"right.xlsx"], cwd=folder, capture_output=True, timeout=300)
    equal(proc.returncode, 1, "odd result name: %r" % proc.stderr)
    with open(os.path.join(folder, "odd.json"), encoding="utf-8") as f:
        saved = json.load(f)["saved"]
    equal(os.fsencode(saved), odd, "odd name in saved")
    check(os.path.isfile(odd), "result under the odd name")
    shutil.rmtree(folder)


def case_messages(cli, schemas):
    """What tabvane-cli says about files that are no workbook, about skipped
    pairs, and what the summary sheet and the log record of a partial run."""
    folder = tempfile.mkdtemp(prefix="tabvane-cli-")
    make_fixtures(folder)
    with open(os.path.join(folder, "list.csv"), "w", encoding="utf-8") as f:
        f.write("id,name\n1,りんご\n")
    with zipfile.ZipFile(os.path.join(folder, "sheet.ods"), "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", "<office:document-content/>", zipfile.ZIP_DEFLATED)
    # A compound file as old binary workbooks are: header, then a directory
    # sector with the stream "Workbook".
    name = "Workbook".encode("utf-16-le")
    entry = name + bytes(64 - len(name)) + struct.pack("<HB", len(name) + 2, 2) + bytes(128 - 67)
    with open(os.path.join(folder, "old.xls"), "wb") as f:
        f.write(bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504) + entry + bytes(384))
    os.mkdir(os.path.join(folder, "folder.xlsx"))
    cases = [
        ("list.csv", "a CSV or text file, not an .xlsx workbook"),
        ("sheet.ods", "an OpenDocument spreadsheet (.ods), not an .xlsx workbook; save it as .xlsx to compare it"),
        ("old.xls", "an old binary .xls workbook, not an .xlsx workbook; save it as .xlsx to compare it"),
        ("folder.xlsx", "a folder, not a workbook"),
        ("missing.xlsx", "no such file"),
    ]
    for side in ("left", "right"):
        for bad, cause in cases:
            args = [bad, "right.xlsx"] if side == "left" else ["left.xlsx", bad]
            for pairs in ([], ["-p", "Data::Data"]):  # default pairs read the titles first
                code, stdout, stderr = run_cli(cli, ["-o", "none.xlsx"] + pairs + args, folder)
                what = "%s as %s %r" % (bad, side, pairs)
                equal(code, 2, what)
                equal(stderr, "tabvane-cli: e: 指定されたファイルを開けませんでした (cannot read the %s workbook "
                              "%s: %s)\n" % (side, bad, cause), what)
                equal(stdout, "", what + " prints nothing on stdout")
                check(not os.path.exists(os.path.join(folder, "none.xlsx")), what + " saves nothing")

    # Skipped pairs name the side and the sheet; a column text that cannot be read is named.
    out = os.path.join(folder, "partial.xlsx")
    logs = os.path.join(folder, "logs")
    os.mkdir(logs)
    code, _, stderr = run_cli(cli, ["-o", out, "-p", "Data::Data::1.00::ZZZ/!!", "-p", "Data::Nope",
                                    "-p", "data::Data", "-p", "Gone::Nope", "-p",
                                    HYPER + "::" + HYPER, "left.xlsx", "right.xlsx"], folder, private_log_env(logs))
    equal(code, 2, "skipped pairs: %s" % stderr)
    missing = "指定されたシートが存在しませんでした"
    equal([line for line in stderr.splitlines() if " skipped: " in line],
          ['tabvane-cli: sh01 skipped: the right workbook has no sheet "Nope"; ' + missing,
           'tabvane-cli: sh02 skipped: the left workbook has no sheet "data", but it has "Data" '
           '(letter case counts); ' + missing,
           'tabvane-cli: sh03 skipped: the left workbook has no sheet "Gone" and the right workbook has '
           'no sheet "Nope"; ' + missing], "skip lines")
    check("sh00: the column text cannot be parsed" in stderr, "column text named: %r" % stderr)

    # The summary sheet: the specified cells where they were, the omissions below the footer line.
    s = openpyxl.load_workbook(out)["tabvane"]
    equal([s.cell(r, 3).value for r in (22, 23, 24)], ["sh00", "sh04", None], "summary rows")
    equal(s["F22"].value, "1.00 / ZZZ/!!", "column text as typed")
    check(str(s["B37"].value).startswith("Created by tabvane v.1.02 on "), "footer line in B37")
    equal(cells_below(s, 37), {
        "B39": "Not compared: 3 sheet pairs (no detail sheet, no row in the table above)",
        "C40": 'sh01 (Data / Nope): the right workbook has no sheet "Nope"',
        "C41": 'sh02 (data / Data): the left workbook has no sheet "data", but it has "Data" (letter case counts)',
        "C42": 'sh03 (Gone / Nope): the left workbook has no sheet "Gone" and the right workbook has no '
               'sheet "Nope"',
        "B44": "Column text not applied: every column was compared for these sheet pairs",
        "C45": 'sh00 (Data / Data): the column text "ZZZ/!!" could not be read; every column was compared'},
          "below the footer")
    check(s["B39"].font.b and s["B44"].font.b, "omission headings bold")
    messages = log_messages(logs)
    equal(messages.count("e: " + missing), 3, "the specified log line once per missing pair")
    equal(messages[-1], "-, %s に保存しました" % out, "save line")

    # Without -o the default name never replaces a file; the log names the file written.
    stamp = datetime.datetime.now()
    taken = [(stamp + datetime.timedelta(seconds=k)).strftime("%y%m%d%H%M%S") + "_tabvane_result.xlsx"
             for k in range(0, 30)]
    for name in taken:
        open(os.path.join(folder, name), "w").close()
    code, stdout, _ = run_cli(cli, ["-p", "Data::Data", "left.xlsx", "right.xlsx"], folder, private_log_env(logs))
    equal(code, 1, "default name")
    saved = stdout.splitlines()[-1][len("saved: "):]
    check(re.fullmatch(r"\d{12}_tabvane_result \(2\)\.xlsx", os.path.basename(saved)) is not None,
          "numbered name: %r" % saved)
    equal(log_messages(logs)[-1], "-, %s に保存しました" % os.path.basename(saved), "save line names the file written")
    shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["result", "exits", "libreoffice", "schema", "examples", "two_runs",
                                         "summary_json", "threads", "cached", "print", "changes", "messages"])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--schemas", default="")
    args = parser.parse_args()
    os.environ.setdefault("TMPDIR", tempfile.gettempdir())
    {"result": case_result, "exits": case_exits, "libreoffice": case_libreoffice, "cached": case_cached,
     "print": case_print,
     "schema": case_schema, "examples": case_examples, "two_runs": case_two_runs,
     "summary_json": case_summary_json, "threads": case_threads, "messages": case_messages,
     "changes": case_changes}[args.case](os.path.abspath(args.cli), args.schemas)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
