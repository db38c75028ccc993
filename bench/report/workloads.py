#!/usr/bin/python3
"""Seeded benchmark workloads for tabvane-cli, written as minimal .xlsx packages.

usage: workloads.py OUT_DIR [W1 W2 W3 W4 W5 W5-80k W6 W7]
W5-80k (not made by default) is W5's shape at 80,000 rows a side: disjoint
keys at 0.60, where the alignment's searches grow faster than the rows.
W6 and W7 are the format's row limit (not made by default: about a minute
and a half each): W6 has 1,048,576 rows of 20 columns, one more than a detail
sheet can take beside its four head rows, so the run refuses it as too large;
W7 has 1,048,572 rows, the most whose detail sheet fits.
Each workload W gets OUT_DIR/W/left.xlsx, right.xlsx and pairs.txt (one
--pair text a line; empty for the default pairs). Only the standard library
is used, so the inputs do not depend on the writer under test.
"""
import os
import random
import sys
import zipfile
from xml.sax.saxutils import escape

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliett kilo lima mike november oscar papa "
         "quebec romeo sierra tango uniform victor whiskey xray yankee zulu 東京 大阪 名古屋 札幌 福岡 仙台 "
         "広島 京都 神戸 横浜").split()

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/styles.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
    '{sheets}</Types>')
SHEET_TYPE = ('<Override PartName="/xl/worksheets/sheet{n}.xml" '
              'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>')
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="xl/workbook.xml"/></Relationships>')
STYLES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    '<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy/mm/dd"/></numFmts>'
    '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>'
    '<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>'
    '<fill><patternFill patternType="solid"><fgColor rgb="FFDDEEFF"/><bgColor rgb="FFDDEEFF"/></patternFill></fill>'
    '</fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="4"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
    '<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/>'
    '<xf numFmtId="4" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
    '</styleSheet>')


def col_letters(col):
    letters = ""
    while col:
        col, rem = divmod(col - 1, 26)
        letters = chr(65 + rem) + letters
    return letters


def cell_xml(ref, value):
    """One <c> element: str -> inline text, int/float -> number, ('date', serial) -> dated number."""
    if isinstance(value, tuple):
        return '<c r="%s" s="1"><v>%d</v></c>' % (ref, value[1])
    if isinstance(value, str):
        return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, escape(value))
    if isinstance(value, float):
        return '<c r="%s" s="3"><v>%r</v></c>' % (ref, value)
    return '<c r="%s"><v>%d</v></c>' % (ref, value)


def write_sheet(zf, name, rows, ncols, header=True):
    letters = [col_letters(c) for c in range(1, ncols + 1)]
    with zf.open(name, "w", force_zip64=True) as out:
        out.write(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                  b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                  b'<sheetFormatPr defaultRowHeight="15"/>'
                  b'<cols><col min="1" max="1" width="12" customWidth="1"/></cols><sheetData>')
        buf = []
        for r, row in enumerate(rows, start=1):
            cells = "".join(cell_xml("%s%d" % (letters[k], r), v) for k, v in enumerate(row) if v is not None)
            if r == 1 and header:  # a bold, filled header row of texts
                cells = cells.replace('<c r=', '<c s="2" r=')
            buf.append('<row r="%d">%s</row>' % (r, cells))
            if len(buf) >= 2000:
                out.write("".join(buf).encode("utf-8"))
                buf = []
        out.write("".join(buf).encode("utf-8"))
        out.write(b"</sheetData></worksheet>")


def write_xlsx(path, sheets):
    """sheets: list of (title, rows, ncols)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as zf:
        zf.writestr("[Content_Types].xml",
                    CONTENT_TYPES.format(sheets="".join(SHEET_TYPE.format(n=k + 1) for k in range(len(sheets)))))
        zf.writestr("_rels/.rels", ROOT_RELS)
        zf.writestr("xl/workbook.xml",
                    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>' +
                    "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (escape(t), k + 1, k + 1)
                            for k, (t, _, _) in enumerate(sheets)) + "</sheets></workbook>")
        zf.writestr("xl/_rels/workbook.xml.rels",
                    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
                    "".join('<Relationship Id="rId%d" '
                            'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
                            'Target="worksheets/sheet%d.xml"/>' % (k + 1, k + 1) for k in range(len(sheets))) +
                    '<Relationship Id="rId%d" '
                    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
                    'Target="styles.xml"/></Relationships>' % (len(sheets) + 1))
        zf.writestr("xl/styles.xml", STYLES)
        for k, (_, rows, ncols) in enumerate(sheets):
            header = not isinstance(rows, list) or rows[0][0] == "key"
            write_sheet(zf, "xl/worksheets/sheet%d.xml" % (k + 1), rows, ncols, header=header)


def random_row(rng, key, ncols):
    """A data row: a key, then numbers, texts, amounts and dates in turn."""
    row = [key]
    for c in range(1, ncols):
        kind = c % 4
        if kind == 0:
            row.append(rng.randrange(1_000_000))
        elif kind == 1:
            row.append(" ".join(rng.choice(WORDS) for _ in range(2)))
        elif kind == 2:
            row.append(round(rng.uniform(0, 10000), 2))
        else:
            row.append(("date", 45000 + rng.randrange(1000)))
    return row


def table_pair(seed, nrows, ncols, changed, inserted, deleted, prefix="K"):
    """Left rows and right rows: the right side with rows changed, inserted and deleted."""
    rng = random.Random(seed)
    header = ["key"] + ["col%d" % c for c in range(2, ncols + 1)]
    left = [header] + [random_row(rng, "%s%08d" % (prefix, k), ncols) for k in range(nrows)]
    right = [header]
    extra = 0
    for row in left[1:]:
        u = rng.random()
        if u < deleted:
            continue
        if u < deleted + inserted:
            extra += 1
            right.append(random_row(rng, "N%08d" % extra, ncols))
        if rng.random() < changed:
            row = list(row)
            c = rng.randrange(1, ncols)
            row[c] = random_row(rng, "", ncols)[c]
        right.append(row)
    return left, right


def limit_rows(seed, nrows, ncols, changed):
    """A header and nrows - 1 data rows, made one at a time (a list of a
    million rows would take gigabytes); with `changed`, that share of the rows
    has one cell changed, as in table_pair."""
    yield ["key"] + ["col%d" % c for c in range(2, ncols + 1)]
    rng = random.Random(seed)
    for k in range(nrows - 1):
        row = random_row(rng, "K%08d" % k, ncols)
        if changed and random.Random(seed * 7919 + k).random() < changed:
            c = 1 + k % (ncols - 1)
            row[c] = random_row(random.Random(k), "", ncols)[c]
        yield row


def make(out_dir, name):
    folder = os.path.join(out_dir, name)
    os.makedirs(folder, exist_ok=True)
    pairs = []
    if name == "W1":
        a_left, a_right = table_pair(101, 20000, 20, 0.05, 0.01, 0.01)
        b_left, b_right = table_pair(102, 20000, 20, 0.05, 0.01, 0.01)
        left = [("A", a_left, 20), ("B", b_left, 20)]
        right = [("A", a_right, 20), ("B", b_right, 20)]
        pairs = ["A::A::1.00", "B::B::0.80"]
    elif name == "W2":
        l, r = table_pair(201, 200000, 30, 0.01, 0.0, 0.0)
        left, right = [("Data", l, 30)], [("Data", r, 30)]
        pairs = ["Data::Data::1.00"]
    elif name == "W3":
        rng = random.Random(301)
        l = [random_row(rng, "L%05d" % k, 10) for k in range(3000)]
        r = [random_row(rng, "R%05d" % k, 10) for k in range(3000)]
        left, right = [("Data", l, 10)], [("Data", r, 10)]
        pairs = ["Data::Data::0.60"]
    elif name == "W4":
        left, right = [], []
        for k in range(32):
            l, r = table_pair(400 + k, 5000, 15, 0.02, 0.005, 0.005)
            left.append(("S%02d" % k, l, 15))
            right.append(("S%02d" % k, r, 15))
        pairs = []  # the default pairs: all 32 titles are common
    elif name in ("W5", "W5-80k"):
        n = 20000 if name == "W5" else 80000
        rng = random.Random(501)
        l = [random_row(rng, "L%06d" % k, 10) for k in range(n)]
        r = [random_row(rng, "R%06d" % k, 10) for k in range(n)]
        left, right = [("Data", l, 10)], [("Data", r, 10)]
        pairs = ["Data::Data::0.60"]
    elif name in ("W6", "W7"):
        n = 1048576 if name == "W6" else 1048572
        left = [("Data", limit_rows(600, n, 20, 0.0), 20)]
        right = [("Data", limit_rows(600, n, 20, 0.01), 20)]
        pairs = ["Data::Data::1.00"]
    else:
        raise SystemExit("unknown workload " + name)
    write_xlsx(os.path.join(folder, "left.xlsx"), left)
    write_xlsx(os.path.join(folder, "right.xlsx"), right)
    with open(os.path.join(folder, "pairs.txt"), "w", encoding="utf-8") as f:
        f.write("".join(p + "\n" for p in pairs))


def main():
    out_dir = sys.argv[1]
    for name in sys.argv[2:] or ["W1", "W2", "W3", "W4", "W5"]:
        make(out_dir, name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
