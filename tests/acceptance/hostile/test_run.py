#!/usr/bin/python3
"""The comparison run on hostile sheets: a lone cell at the last cell of the
format or far out in a sparse sheet, column widths the format cannot hold,
and number formats whose copies must show what the source shows."""
import csv
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET
import zipfile

import harness as h

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
TOO_LARGE = "e: シートが大きすぎて比較できませんでした"


def lone_cell(path, ref, text="x"):
    """A workbook whose Sheet1 holds one inline text at `ref`."""
    row = re.sub(r"[A-Z]", "", ref)
    body = '<row r="%s"><c r="%s" t="inlineStr"><is><t>%s</t></is></c></row>' % (row, ref, text)
    h.write_zip(path, h.minimal_parts(h.sheet_xml(body)))


def run_pair(d, left, right, memory_mb, seconds, pairs=("Sheet1::Sheet1",)):
    out = os.path.join(d, "out.xlsx")
    args = ["-o", out]
    for p in pairs:
        args += ["-p", p]
    return h.run(args + [left, right], memory_mb=memory_mb, seconds=seconds), out


def case_last_cell_of_the_format_is_refused_without_building_keys():
    # XFD1048576 needs 17 + 3 * 16384 detail columns: refused from the used
    # size alone, in a few megabytes, before any key is built.
    with h.tempdir() as d:
        src = os.path.join(d, "L.xlsx")
        lone_cell(src, "XFD1048576")
        r, out = run_pair(d, src, src, memory_mb=400, seconds=30)
        h.expect(r, 2, TOO_LARGE, what="XFD1048576 alone")
        h.check("列数 49169" in r.err, "the column bound is named\n%r" % r)
        h.check(not os.path.exists(out), "nothing saved when no pair fits")


def case_refused_pair_leaves_the_others():
    with h.tempdir() as d:
        left, right = os.path.join(d, "L.xlsx"), os.path.join(d, "R.xlsx")
        big = h.sheet_xml('<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>')
        small = h.sheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>k</t></is></c></row>')
        sheets = (("Big", "worksheets/sheet1.xml"), ("Small", "worksheets/sheet2.xml"))
        for path in (left, right):
            h.write_zip(path, h.minimal_parts(big, sheets=sheets,
                                              extra={"xl/worksheets/sheet2.xml": small}))
        r, out = run_pair(d, left, right, memory_mb=400, seconds=30,
                          pairs=("Big::Big", "Small::Small"))
        h.expect(r, 2, "sh00 skipped", what="one pair too large")
        h.check(os.path.isfile(out), "the other pair is saved")
        if os.path.isfile(out):
            with zipfile.ZipFile(out) as z:
                names = re.findall(r'<sheet name="([^"]+)"', z.read("xl/workbook.xml").decode())
            h.check(names == ["tabvane", "sh01"], "sheets %r" % names)


def case_sparse_sheet_within_bounds_against_itself():
    # One cell at HAU10000: 5455 columns, 10000 rows, all but one cell empty.
    with h.tempdir() as d:
        src = os.path.join(d, "L.xlsx")
        lone_cell(src, "HAU10000")
        r, out = run_pair(d, src, src, memory_mb=600, seconds=60)
        h.expect(r, 0, what="HAU10000 against itself")
        h.check(os.path.isfile(out) and os.path.getsize(out) < 5_000_000,
                "a small result for a sparse sheet")


def case_sparse_sheet_of_100000_rows_against_itself():
    with h.tempdir() as d:
        src = os.path.join(d, "L.xlsx")
        lone_cell(src, "HAU100000")
        r, out = run_pair(d, src, src, memory_mb=400, seconds=60)
        h.expect(r, 0, what="HAU100000 against itself")


def case_sparse_sheet_against_a_small_one():
    # 9999 of the 10000 detail rows are one-sided: their 5455 merged cells
    # each carry the change format, which the result must list cell by cell
    # (about 55 million cells, some 150 MB compressed). The memory follows
    # the stored cells, not the cells written.
    with h.tempdir() as d:
        left, right = os.path.join(d, "L.xlsx"), os.path.join(d, "R.xlsx")
        lone_cell(left, "HAU10000")
        h.plain_workbook(right)
        r, out = run_pair(d, left, right, memory_mb=400, seconds=180)
        h.expect(r, 1, what="HAU10000 against two rows")
        if os.path.isfile(out):
            with zipfile.ZipFile(out) as z:
                with z.open("xl/worksheets/sheet2.xml") as f:
                    head = f.read(4 << 20).decode("utf-8", "replace")
            # Row 5 is the left sheet's empty row 1 alone: each of the 5455
            # cells of its merged block carries the change format.
            row5 = head[head.find('<row r="5"'):]
            row5 = row5[:row5.find("</row>")]
            h.check(row5.count("/>") >= 5455, "row 5 lists every merged cell (%d)" % row5.count("/>"))


def width_workbook(path, cols, default=None):
    fmt = '<sheetFormatPr defaultColWidth="%s" defaultRowHeight="15"/>' % default if default else ""
    cols_xml = "<cols>%s</cols>" % "".join(
        '<col min="%d" max="%d" width="%s" customWidth="1"/>' % (c, c, w) for c, w in cols)
    body = '<row r="1">%s</row>' % "".join(
        '<c r="%s1" t="inlineStr"><is><t>v</t></is></c>' % chr(64 + c) for c in range(1, 5))
    h.write_zip(path, h.minimal_parts(h.sheet_xml(body, before=fmt + cols_xml)))


def result_widths(out, sheet_file="xl/worksheets/sheet2.xml"):
    """Column -> width of the detail sheet."""
    with zipfile.ZipFile(out) as z:
        root = ET.fromstring(z.read(sheet_file))
    widths = {}
    for col in root.iterfind("m:cols/m:col", NS):
        for c in range(int(col.get("min")), int(col.get("max")) + 1):
            widths[c] = float(col.get("width"))
    return widths


def case_column_widths_outside_the_format_are_clamped():
    cases = [
        ("over 255", [(1, "300"), (2, "7"), (3, "8")], None, {15: 255.0, 16: 7.0, 17: 8.0}),
        ("negative", [(1, "-5"), (2, "7"), (3, "8")], None, {15: 0.0, 16: 7.0, 17: 8.0}),
        ("NaN", [(1, "NaN"), (2, "7"), (3, "8")], "9", {15: 9.0, 16: 7.0, 17: 8.0}),
        ("huge default", [(2, "7"), (3, "8")], "1e308", {15: 255.0, 16: 7.0, 17: 8.0}),
    ]
    for name, cols, default, want in cases:
        with h.tempdir() as d:
            src = os.path.join(d, "L.xlsx")
            width_workbook(src, cols, default)
            r, out = run_pair(d, src, src, memory_mb=400, seconds=30)
            h.expect(r, 0, what="width " + name)
            if not os.path.isfile(out):
                h.check(False, "width %s: no result" % name)
                continue
            got = result_widths(out)
            for col, width in want.items():
                h.check(abs(got.get(col, -1) - width) < 1e-9,
                        "width %s: column %d is %r, want %r" % (name, col, got.get(col), width))


# Number formats: a source cell and the result's copy hold the same stored
# number under the same format code.
FORMATS = [
    ("d-mmm", "0.667"),             # below 1: a time on 1899-12-31
    ("yyyy-mm-dd hh:mm", "-1.5"),   # a negative serial
    ("A/P", "0.25"),                # a time format of only A/P
    ("AM/PM", "0.75"),
    ("#,##0 ;(#,##0)", "1234"),     # a custom code unlike built-in 37
    ("mm-dd-yy", "45000.5"),
]


def formats_workbook(path, date1904=False):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    fmts = "".join('<numFmt numFmtId="%d" formatCode="%s"/>' % (164 + k, code.replace('"', "&quot;"))
                   for k, (code, _) in enumerate(FORMATS))
    xfs = "".join('<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
                  % (164 + k) for k in range(len(FORMATS)))
    styles = ('<?xml version="1.0" encoding="UTF-8"?><styleSheet %s><numFmts count="%d">%s</numFmts>'
              '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
              '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
              '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="%d"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>%s</cellXfs></styleSheet>'
              % (ns, len(FORMATS), fmts, len(FORMATS) + 1, xfs))
    cells = "".join('<c r="%s1" s="%d"><v>%s</v></c>' % (chr(65 + k), k + 1, v)
                    for k, (_, v) in enumerate(FORMATS))
    parts = h.minimal_parts(h.sheet_xml('<row r="1">%s</row>' % cells), styles_xml=styles)
    # Content types that a spreadsheet application needs to open the package.
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace("</Types>", "".join(
        '<Override PartName="/xl/%s" ContentType="%s%s+xml"/>' % (name, ct, kind)
        for name, kind in (("workbook.xml", "sheet.main"), ("worksheets/sheet1.xml", "worksheet"),
                           ("styles.xml", "styles"))) + "</Types>")
    if date1904:
        parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(
            "<sheets>", '<workbookPr date1904="1"/><sheets>')
    h.write_zip(path, parts)


def stored_cells(out, sheet_file="xl/worksheets/sheet2.xml"):
    """ref -> (type, stored text, format code) of the result's cells; built-in
    ids are given as "#id"."""
    with zipfile.ZipFile(out) as z:
        styles = ET.fromstring(z.read("xl/styles.xml"))
        sheet = ET.fromstring(z.read(sheet_file))
    codes = {f.get("numFmtId"): f.get("formatCode") for f in styles.iterfind("m:numFmts/m:numFmt", NS)}
    xfs = [x.get("numFmtId", "0") for x in styles.iterfind("m:cellXfs/m:xf", NS)]
    cells = {}
    for c in sheet.iterfind("m:sheetData/m:row/m:c", NS):
        v = c.find("m:v", NS)
        num_fmt = xfs[int(c.get("s", "0"))]
        cells[c.get("r")] = (c.get("t", "n"), v.text if v is not None else None,
                             codes.get(num_fmt, "#" + num_fmt))
    return cells


def case_copies_keep_the_stored_number_and_its_format():
    for date1904 in (False, True):
        with h.tempdir() as d:
            src = os.path.join(d, "L.xlsx")
            formats_workbook(src, date1904)
            r, out = run_pair(d, src, src, memory_mb=400, seconds=30)
            h.expect(r, 0, what="formats, date1904=%s" % date1904)
            if not os.path.isfile(out):
                continue
            cells = stored_cells(out)
            for k, (code, value) in enumerate(FORMATS):
                # Left block from column O, merged block from column 17 + 2 * cmax.
                for col in (15 + k, 17 + 2 * len(FORMATS) + k):
                    ref = "%s5" % chr(64 + col) if col <= 26 else "A%s5" % chr(64 + col - 26)
                    t, v, got_code = cells.get(ref, (None, None, None))
                    what = "%s %s (date1904=%s) at %s" % (code, value, date1904, ref)
                    h.check(t == "n", "%s: stored as %r, want a number" % (what, t))
                    want = float(value)
                    if date1904 and code not in ("A/P", "AM/PM", "#,##0 ;(#,##0)"):
                        want += 1462  # the result's 1900 system: the same date and time
                    if v is not None:
                        h.check(abs(float(v) - want) < 1e-6, "%s: value %s, want %s" % (what, v, want))
                    # The source gives each code itself: it stays a code, also
                    # where a built-in id (16, 14) has its text.
                    h.check(got_code == code, "%s: format %r, want %r" % (what, got_code, code))


def rendered_row(folder, path, sheet_number, row):
    """The texts LibreOffice shows in `row` of a sheet, through its CSV export."""
    profile = os.path.join(folder, "lo-profile")
    out = os.path.join(folder, "csv-%d" % sheet_number)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,%d"
                    % sheet_number, "--outdir", out, path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   preexec_fn=h.child_limits(180), timeout=h.wall_seconds(180), check=False)
    files = sorted(os.listdir(out)) if os.path.isdir(out) else []
    if not files:
        return None
    with open(os.path.join(out, files[0]), newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return rows[row - 1] if len(rows) >= row else []


def case_copies_show_what_the_source_shows():
    if shutil.which("soffice") is None:
        print("soffice not found: rendering not checked")
        return
    with h.tempdir() as d:
        src = os.path.join(d, "L.xlsx")
        formats_workbook(src)
        r, out = run_pair(d, src, src, memory_mb=400, seconds=30)
        h.expect(r, 0, what="formats")
        source = rendered_row(d, src, 1, 1)
        result = rendered_row(d, out, 2, 5)
        if not h.check(source and result, "LibreOffice rendered both (%r, %r)" % (source, result)):
            return
        n = len(FORMATS)
        for k, (code, value) in enumerate(FORMATS):
            shown = source[k]
            for col in (14 + k, 16 + 2 * n + k):  # left and merged block, 0-based
                h.check(result[col] == shown, "%s %s: the copy shows %r, the source %r"
                        % (code, value, result[col], shown))


if __name__ == "__main__":
    h.cases(globals(), h.setup(__doc__))
