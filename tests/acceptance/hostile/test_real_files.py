#!/usr/bin/python3
"""Shapes of real workbooks: number formats whose look depends on the
reader's locale (checked with LibreOffice under Japanese and German locale
settings), sheets listed without a part or that are no worksheets, and a
Strict workbook with ISO dates and times against its transitional twin."""
import csv
import datetime
import os
import shutil
import subprocess
import xml.etree.ElementTree as ET
import zipfile
from decimal import Decimal

import harness as h

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
STRICT_REL = "http://purl.oclc.org/ooxml/officeDocument/relationships"
MISSING = "指定されたシートが存在しませんでした"

# The built-in number formats with the text an en-US application gives each
# id; ids 5-8, 14-22 and 37-44 show differently in other locales.
BUILTIN = {
    0: "General", 1: "0", 2: "0.00", 3: "#,##0", 4: "#,##0.00",
    5: '"$"#,##0_);("$"#,##0)', 6: '"$"#,##0_);[Red]("$"#,##0)',
    7: '"$"#,##0.00_);("$"#,##0.00)', 8: '"$"#,##0.00_);[Red]("$"#,##0.00)',
    9: "0%", 10: "0.00%", 11: "0.00E+00", 12: "# ?/?", 13: "# ??/??",
    14: "mm-dd-yy", 15: "d-mmm-yy", 16: "d-mmm", 17: "mmm-yy", 18: "h:mm AM/PM",
    19: "h:mm:ss AM/PM", 20: "h:mm", 21: "h:mm:ss", 22: "m/d/yy h:mm",
    37: "#,##0_);(#,##0)", 38: "#,##0_);[Red](#,##0)", 39: "#,##0.00_);(#,##0.00)",
    40: "#,##0.00_);[Red](#,##0.00)",
    41: '_(* #,##0_);_(* \\(#,##0\\);_(* "-"_);_(@_)',
    42: '_("$"* #,##0_);_("$"* \\(#,##0\\);_("$"* "-"_);_(@_)',
    43: '_(* #,##0.00_);_(* \\(#,##0.00\\);_(* "-"??_);_(@_)',
    44: '_("$"* #,##0.00_);_("$"* \\(#,##0.00\\);_("$"* "-"??_);_(@_)',
    45: "mm:ss", 46: "[h]:mm:ss", 47: "mmss.0", 48: "##0.0E+0", 49: "@",
}
DATE_IDS = set(range(14, 23)) | {45, 46, 47}
IDS = sorted(BUILTIN)


def esc(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;")


def styles_part(num_fmts, xf_ids, ns=MAIN):
    """A styles part: `num_fmts` {id: code}, one cell xf per id of `xf_ids` after xf 0."""
    fmts = "".join('<numFmt numFmtId="%d" formatCode="%s"/>' % (i, esc(c)) for i, c in num_fmts.items())
    xfs = "".join('<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
                  % i for i in xf_ids)
    return ('<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s">%s'
            '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
            '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
            '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
            '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
            '<cellXfs count="%d"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>%s</cellXfs></styleSheet>'
            % (ns, '<numFmts count="%d">%s</numFmts>' % (len(num_fmts), fmts) if num_fmts else "",
               len(xf_ids) + 1, xfs))


def col(n):
    """The column letters of column number `n` (1-based)."""
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def openable(parts, sheet_parts=("worksheets/sheet1.xml",)):
    """Adds the content types a spreadsheet application needs to open the package."""
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    overrides = [("workbook.xml", "sheet.main"), ("styles.xml", "styles")]
    overrides += [(p, "worksheet") for p in sheet_parts]
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace("</Types>", "".join(
        '<Override PartName="/xl/%s" ContentType="%s%s+xml"/>' % (name, ct, kind)
        for name, kind in overrides) + "</Types>")
    return parts


# ------------------------------------------------ locale-dependent formats

def format_rows():
    """(xf row, value) per row: each built-in id once with 45000.25 (a date
    with a time) and the number ids once more with -1234.56."""
    numbers = [i for i in IDS if i not in DATE_IDS]
    return [(IDS, "45000.25"), (numbers, "-1234.56")]


def format_kinds(form):
    """How the rows of a workbook of `form` give their formats (see format_workbook)."""
    return ["bare", "custom"] if form == "bare" else ["own-id"]


def format_workbook(path, form):
    """Sheet1 holds a cell of every built-in id per row of format_rows.
    Form "bare": each row twice, first naming the bare ids, then with the
    same texts given as numFmts of custom ids (from 164); form "own-id":
    every text is given as a numFmt under its own built-in id, as Excel
    writes id 44."""
    num_fmts, xf_ids, rows = {}, [], []
    for ids, value in format_rows():
        for kind in format_kinds(form):
            cells = []
            for i in ids:
                fmt = 164 + IDS.index(i) if kind == "custom" else i
                if kind != "bare":
                    num_fmts[fmt] = BUILTIN[i]
                xf_ids.append(fmt)
                cells.append((len(xf_ids), value))
            rows.append(cells)
    body = ""
    for r, cells in enumerate(rows, 1):
        body += '<row r="%d">%s</row>' % (r, "".join(
            '<c r="%s%d" s="%d"><v>%s</v></c>' % (col(c), r, s, v) for c, (s, v) in enumerate(cells, 1)))
    parts = h.minimal_parts(h.sheet_xml(body), styles_xml=styles_part(num_fmts, xf_ids))
    h.write_zip(path, openable(parts))


def lo_profile(folder, locale):
    """A LibreOffice user profile whose locale setting is `locale` (e.g. "ja-JP")."""
    profile = os.path.join(folder, "lo-" + locale)
    os.makedirs(os.path.join(profile, "user"), exist_ok=True)
    with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                '<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" '
                'oor:op="fuse"><value>%s</value></prop></item>\n</oor:items>\n' % locale)
    return profile


def rendered(folder, paths, locale):
    """{(file stem, sheet title): rows of texts as LibreOffice shows them}
    for every sheet of every file, under the locale setting `locale`."""
    profile = lo_profile(folder, locale)
    out = os.path.join(folder, "csv-" + locale)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
                    "--outdir", out] + list(paths),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)
    sheets = {}
    for path in paths:
        stem = os.path.splitext(os.path.basename(path))[0]
        for name in sorted(os.listdir(out)) if os.path.isdir(out) else []:
            if name.startswith(stem + "-") and name.endswith(".csv"):
                with open(os.path.join(out, name), newline="", encoding="utf-8") as f:
                    sheets[(stem, name[len(stem) + 1:-4])] = list(csv.reader(f))
    return sheets


def stored_formats(out, sheet_file):
    """ref -> the number format of the result's cell: ("numFmt", code) for a
    format the styles part defines, ("id", N) for a bare built-in id."""
    with zipfile.ZipFile(out) as z:
        styles = ET.fromstring(z.read("xl/styles.xml"))
        sheet = ET.fromstring(z.read(sheet_file))
    codes = {int(f.get("numFmtId")): f.get("formatCode") for f in styles.iterfind("m:numFmts/m:numFmt", NS)}
    xfs = [int(x.get("numFmtId", "0")) for x in styles.iterfind("m:cellXfs/m:xf", NS)]
    cells = {}
    for c in sheet.iterfind("m:sheetData/m:row/m:c", NS):
        fmt = xfs[int(c.get("s", "0"))]
        cells[c.get("r")] = ("numFmt", codes[fmt]) if fmt in codes else ("id", fmt)
    return cells


def case_locale_dependent_builtins_look_in_the_copy_as_in_the_source():
    have_office = shutil.which("soffice") is not None
    if not have_office:
        print("soffice not found: only the stored formats are checked")
    with h.tempdir() as d:
        results, sources = [], []
        for form in ("bare", "own-id"):
            src = os.path.join(d, "%s.xlsx" % form)
            format_workbook(src, form)
            out = os.path.join(d, "%s-result.xlsx" % form)
            r = h.run(["-o", out, "-p", "Sheet1::Sheet1", src, src], memory_mb=400, seconds=60)
            h.expect(r, 0, what="formats (%s) against themselves" % form)
            if not h.check(os.path.isfile(out), "%s: result saved" % form):
                return
            sources.append(src)
            results.append(out)
            # What is stored: a bare id stays that id; a code the source gives
            # itself stays a numFmt, also where a built-in id has its text.
            stored = stored_formats(out, "xl/worksheets/sheet2.xml")
            row = 4
            for ids, _ in format_rows():
                for kind in format_kinds(form):
                    row += 1
                    for c, i in enumerate(ids):
                        ref = "%s%d" % (col(15 + c), row)
                        want = ("id", i) if kind == "bare" else ("numFmt", BUILTIN[i])
                        h.check(stored.get(ref) == want, "%s id %d at %s: stored %r, want %r"
                                % (kind, i, ref, stored.get(ref), want))
        if not have_office:
            return
        cmax = len(IDS)
        for locale in ("ja-JP", "de-DE"):
            shown = rendered(d, sources + results, locale)
            for src, out in zip(sources, results):
                stem, res = os.path.splitext(os.path.basename(src))[0], os.path.splitext(os.path.basename(out))[0]
                source, result = shown.get((stem, "Sheet1")), shown.get((res, "sh00"))
                if not h.check(source and result, "%s %s: LibreOffice rendered both" % (locale, stem)):
                    continue
                for r, row in enumerate(source):
                    detail = result[4 + r] if len(result) > 4 + r else []
                    for c, text in enumerate(row):
                        for block in (14, 16 + 2 * cmax):  # left and merged block, 0-based
                            copy = detail[block + c] if len(detail) > block + c else None
                            h.check(copy == text, "%s %s row %d column %d: the copy shows %r, the source %r"
                                    % (locale, stem, r + 1, c + 1, copy, text))
            # The fixture can show the fault: in this locale a bare currency id
            # looks unlike the same text given as a code.
            bare = shown.get(("bare", "Sheet1"))
            if h.check(bare and len(bare) >= 2, "%s: the bare/custom rows rendered" % locale):
                k = IDS.index(7)
                h.check(bare[0][k] != bare[1][k], "%s: bare id 7 shows %r, its text as a code %r: the "
                        "locale setting did not take" % (locale, bare[0][k], bare[1][k]))


# ------------------------------------------- sheets that are no worksheets

def listed_workbook(path):
    """A workbook listing a worksheet "Data", a removed VBA module's sheet
    "Code" (empty relationship id), a chart sheet and a dialog sheet."""
    parts = h.minimal_parts(h.sheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>k</t></is></c>'
                                        '<c r="B1"><v>1</v></c></row>'))
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(
        '<sheet name="Sheet1" sheetId="1" r:id="rId1"/>',
        '<sheet name="Data" sheetId="1" r:id="rId1"/>'
        '<sheet name="Code" sheetId="2" state="veryHidden" r:id=""/>'
        '<sheet name="Chart1" sheetId="3" r:id="rId8"/>'
        '<sheet name="Dialog1" sheetId="4" r:id="rId9"/>')
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        "</Relationships>",
        '<Relationship Id="rId8" Type="%s/chartsheet" Target="chartsheets/sheet1.xml"/>'
        '<Relationship Id="rId9" Type="%s/dialogsheet" Target="dialogsheets/sheet1.xml"/>'
        "</Relationships>" % (REL, REL))
    h.write_zip(path, parts)


def case_sheets_that_are_no_worksheets_are_skipped_and_named():
    with h.tempdir() as d:
        src = os.path.join(d, "L.xlsx")
        listed_workbook(src)
        out = os.path.join(d, "out.xlsx")
        r = h.run(["-o", out, "-p", "Data::Data", "-p", "Code::Code", "-p", "Chart1::Data",
                   "-p", "Data::Dialog1", src, src], memory_mb=400, seconds=60)
        h.expect(r, 2, what="pairs naming sheets that are no worksheets")
        for line in (
                'sh01 skipped: the left workbook\'s "Code" is listed without a sheet part (an empty '
                'relationship id), not a worksheet and the right workbook\'s "Code" is listed without a '
                'sheet part (an empty relationship id), not a worksheet; %s' % MISSING,
                'sh02 skipped: the left workbook\'s "Chart1" is a chart sheet, not a worksheet; %s' % MISSING,
                'sh03 skipped: the right workbook\'s "Dialog1" is a dialog sheet, not a worksheet; %s' % MISSING):
            h.check(line in r.err, "stderr lacks %r\n%r" % (line, r))
        h.check("sh00: Data (1 rows) / Data (1 rows): 0 differing rows (" in r.out, "Data compared\n%r" % r)
        if h.check(os.path.isfile(out), "the result is saved"):
            with zipfile.ZipFile(out) as z:
                book = ET.fromstring(z.read("xl/workbook.xml"))
            titles = [s.get("name") for s in book.iterfind("m:sheets/m:sheet", NS)]
            h.check(titles == ["tabvane", "sh00"], "result sheets %r" % titles)
        # Without pairs only the worksheet is paired.
        out2 = os.path.join(d, "out2.xlsx")
        r = h.run(["-o", out2, src, src], memory_mb=400, seconds=60)
        h.expect(r, 0, what="default pairs")
        h.check(r.out.startswith("sh00: Data (1 rows) / Data (1 rows): 0 differing rows "
                                 "(0 changed, 0 left only, 0 right only; 1 unchanged)\nsaved: "),
                "only Data is paired\n%r" % r)


# --------------------------------------------- Strict against transitional

SERIAL_TIMES = [11 / 24, 1 / 3, 2 / 3, 0.1, 0.7, 12345 / 86400, 86399 / 86400,
                86399.9996 / 86400, 0.5 + 0.0004 / 86400]


def iso_of(serial, with_date):
    """The ISO text a Strict writer gives a serial of the 1900 date system:
    the exact decimal of its time of day."""
    day = int(serial // 1)
    seconds = (Decimal(serial) - day) * 86400
    whole = int(seconds)
    text = "%02d:%02d:%02d" % (whole // 3600, whole // 60 % 60, whole % 60)
    frac = format(seconds - whole, "f")
    if "." in frac and frac.rstrip("0") != "0.":
        text += frac[frac.index("."):].rstrip("0")
    if not with_date:
        return text
    return (datetime.date(1899, 12, 30) + datetime.timedelta(days=day)).isoformat() + "T" + text


def twin_workbooks(strict_path, transitional_path):
    """One sheet of dates, times and dates with times, stored as ISO texts in
    a Strict workbook and as serials in a transitional one."""
    formats = {164: "yyyy-mm-dd", 165: "h:mm:ss", 166: "yyyy-mm-dd hh:mm:ss"}
    rows = []
    for k, t in enumerate(SERIAL_TIMES):
        date = 45000 + k
        rows.append([(1, date, str(date), (datetime.date(1899, 12, 30) + datetime.timedelta(days=date)).isoformat()),
                     (2, t, repr(t), iso_of(t, False)),
                     (3, date + t, repr(date + t), iso_of(date + t, True))])
    for path, strict in ((strict_path, True), (transitional_path, False)):
        body = ""
        for r, cells in enumerate(rows, 1):
            body += '<row r="%d"><c r="A%d" t="inlineStr"><is><t>row %d</t></is></c>' % (r, r, r)
            for c, (style, _, serial_text, iso) in enumerate(cells, 2):
                if strict:
                    body += '<c r="%s%d" s="%d" t="d"><v>%s</v></c>' % (col(c), r, style, iso)
                else:
                    body += '<c r="%s%d" s="%d"><v>%s</v></c>' % (col(c), r, style, serial_text)
            body += "</row>"
        parts = h.minimal_parts(h.sheet_xml(body), styles_xml=styles_part(formats, [164, 165, 166]))
        parts = openable(parts)
        if strict:
            for name in list(parts):
                if not name.startswith("["):
                    parts[name] = parts[name].replace(MAIN, STRICT_MAIN).replace(REL, STRICT_REL)
        h.write_zip(path, parts)
    return rows


def case_strict_iso_times_compare_equal_with_their_transitional_serials():
    with h.tempdir() as d:
        strict, transitional = os.path.join(d, "strict.xlsx"), os.path.join(d, "transitional.xlsx")
        rows = twin_workbooks(strict, transitional)
        h.check(any(len(iso.split(".")[-1]) > 12 for row in rows for (_, _, _, iso) in row),
                "the Strict texts carry the long decimals a Strict writer writes")
        out = os.path.join(d, "out.xlsx")
        r = h.run(["-o", out, "-p", "Sheet1::Sheet1", strict, transitional], memory_mb=400, seconds=60)
        h.expect(r, 0, what="a Strict workbook against its transitional twin")
        n = len(SERIAL_TIMES)
        h.check("sh00: Sheet1 (%d rows) / Sheet1 (%d rows): 0 differing rows" % (n, n) in r.out,
                "no differing row\n%r" % r)
        # Independent reader: the copied values of both sides are equal cell by cell.
        if h.check(os.path.isfile(out), "the result is saved"):
            import openpyxl
            ws = openpyxl.load_workbook(out)["sh00"]
            for k in range(n):
                left = [ws.cell(5 + k, 15 + c).value for c in range(4)]
                right = [ws.cell(5 + k, 20 + c).value for c in range(4)]
                h.check(left == right, "row %d: left %r, right %r" % (k + 1, left, right))


if __name__ == "__main__":
    h.cases(globals(), h.setup(__doc__))
