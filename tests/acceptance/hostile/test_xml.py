#!/usr/bin/python3
"""Hostile sheet and styles XML: numbers that do not fit where they go, deep
nesting, overlong markup, and values at the edges of their kinds. Each input
loads or is refused with a one-line message, within the memory ceiling and
the time budget."""
import os
import zipfile

import harness as h

MC = 'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'


def run_pair(d, left_parts, right_parts=None, memory_mb=512, seconds=30):
    left, right = os.path.join(d, "L.xlsx"), os.path.join(d, "R.xlsx")
    h.write_zip(left, left_parts)
    if right_parts is None:
        h.plain_workbook(right)
    else:
        h.write_zip(right, right_parts)
    return h.run(["-q", "-o", os.path.join(d, "out.xlsx"), left, right], memory_mb=memory_mb,
                 seconds=seconds)


def one_cell_sheet(cell_xml, before=""):
    return h.sheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>k</t></is></c></row>'
                       '<row r="2">%s</row>' % cell_xml, before=before)


def case_column_bounds_past_any_integer():
    for bound in ("1e130", "1e19", "9.3e18", "inf", "-1e300"):
        with h.tempdir() as d:
            sheet = h.sheet_xml("", before='<cols><col min="%s" max="3" width="5"/></cols>' % bound)
            r = run_pair(d, h.minimal_parts(sheet))
            h.expect(r, 2, "xl/worksheets/sheet1.xml: column range min '%s' is not a whole number"
                     % bound, what="col min=" + bound)


def case_many_overlapping_column_ranges():
    # Ranges over the whole sheet and over most of it, in turns: the work
    # stays in proportion to the ranges, not to ranges times columns.
    with h.tempdir() as d:
        left = os.path.join(d, "L.xlsx")
        parts = h.minimal_parts(h.sheet_xml(""))
        del parts["xl/worksheets/sheet1.xml"]
        stream_part(left, parts, "xl/worksheets/sheet1.xml", [
            b'<?xml version="1.0"?><worksheet %s><cols>' % NS.encode(),
            (b"".join(b'<col min="%d" max="16384" width="%d"/>' % (1 + w % 2, w)
                      for w in range(1, 101)), 10000),
            b"</cols><sheetData/></worksheet>"])
        right = os.path.join(d, "R.xlsx")
        h.plain_workbook(right)
        r = h.run(["-q", "-o", os.path.join(d, "out.xlsx"), left, right], memory_mb=512, seconds=30)
        h.expect(r, 1, what="a million column ranges")


def case_nested_fallbacks_in_styles():
    with h.tempdir() as d:
        levels = 50000
        xfs = ("<mc:AlternateContent><mc:Fallback>" * levels + "<xf/>" +
               "</mc:Fallback></mc:AlternateContent>" * levels)
        styles = '<?xml version="1.0"?><styleSheet %s %s><cellXfs>%s</cellXfs></styleSheet>' % (
            NS, MC, xfs)
        r = run_pair(d, h.minimal_parts(h.sheet_xml(""), styles_xml=styles))
        h.expect(r, 2, "xl/styles.xml: elements nest deeper than 256 levels", what="styles nesting")


def case_nested_elements_in_a_sheet():
    with h.tempdir() as d:
        levels = 1000000
        sheet = h.sheet_xml("", before="<x>" * levels + "</x>" * levels)
        r = run_pair(d, h.minimal_parts(sheet))
        h.expect(r, 2, "xl/worksheets/sheet1.xml: elements nest deeper than 256 levels",
                 what="sheet nesting")


def stream_part(path, parts, name, pieces):
    """Writes a package whose part `name` is the concatenation of `pieces`
    (bytes or (bytes, count) for a repeated block), streamed into the zip."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for part, data in parts.items():
            z.writestr(part, data)
        with z.open(name, "w", force_zip64=True) as f:
            for piece in pieces:
                if isinstance(piece, tuple):
                    for _ in range(piece[1]):
                        f.write(piece[0])
                else:
                    f.write(piece)


def overlong(where, mib=64):
    """A package whose sheet holds one piece of markup of `mib` MiB."""
    block = b"a" * (1 << 20)
    head = (b'<?xml version="1.0"?><worksheet %s>' % NS.encode())
    if where == "attribute":
        pieces = [head, b'<sheetData><row r="1" x="', (block, mib), b'"/></sheetData></worksheet>']
    elif where == "name":
        pieces = [head, b"<", (block, mib), b"/><sheetData/></worksheet>"]
    elif where == "comment":
        pieces = [head, b"<!--", (block, mib), b"--><sheetData/></worksheet>"]
    else:
        pieces = [head, b'<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&', (block, mib),
                  b";</t></is></c></row></sheetData></worksheet>"]
    return pieces


def case_overlong_markup_is_refused_early():
    for where in ("attribute", "name", "comment", "reference"):
        with h.tempdir() as d:
            left = os.path.join(d, "L.xlsx")
            parts = h.minimal_parts(h.sheet_xml(""))
            del parts["xl/worksheets/sheet1.xml"]
            stream_part(left, parts, "xl/worksheets/sheet1.xml", overlong(where))
            right = os.path.join(d, "R.xlsx")
            h.plain_workbook(right)
            r = h.run(["-q", "-o", os.path.join(d, "out.xlsx"), left, right], memory_mb=512,
                      seconds=20)
            h.expect(r, 2, "xl/worksheets/sheet1.xml: a piece of markup (a tag, comment, "
                     "processing instruction or reference) is longer than 4194304 bytes", what=where)


def case_long_markup_under_the_cap_loads():
    # 4 MiB less a little: the parser sees it whole, once.
    with h.tempdir() as d:
        attr = "b" * ((4 << 20) - 64)
        cell = '<c r="A2" t="inlineStr" x="%s"><is><t>v</t></is></c>' % attr
        r = run_pair(d, h.minimal_parts(one_cell_sheet(cell)),
                     h.minimal_parts(one_cell_sheet('<c r="A2" t="inlineStr"><is><t>v</t></is></c>')))
        h.expect(r, 0, what="long attribute")


def case_impossible_date_is_not_a_real_date():
    with h.tempdir() as d:
        left = h.minimal_parts(one_cell_sheet('<c r="A2" t="d"><v>2023-02-31</v></c>'))
        right = h.minimal_parts(one_cell_sheet('<c r="A2" t="d"><v>2023-03-03</v></c>'))
        h.expect(run_pair(d, left, right), 1, what="2023-02-31 against 2023-03-03")


def case_iso_dates_with_offsets_and_tiny_numbers_load():
    with h.tempdir() as d:
        left = h.minimal_parts(one_cell_sheet(
            '<c r="A2" t="d"><v>2023-03-03T09:30:00+09:00</v></c><c r="B2"><v>1e-400</v></c>'
            '<c r="C2" t="d"><v>2023-03-03T09:30:00Z</v></c>'))
        right = h.minimal_parts(one_cell_sheet(
            '<c r="A2" t="d"><v>2023-03-03T09:30:00</v></c><c r="B2"><v>0.0</v></c>'
            '<c r="C2" t="d"><v>2023-03-03T09:30:00</v></c>'))
        h.expect(run_pair(d, left, right), 0, what="offsets kept as written, 1e-400 is 0")


def case_a_row_of_formulas_without_cached_values_counts():
    with h.tempdir() as d:
        rows = ('<row r="1"><c r="A1" t="inlineStr"><is><t>k</t></is></c></row>'
                '<row r="2"><c r="A2"><f>A1</f><v></v></c></row>')
        left = h.minimal_parts(h.sheet_xml(rows))
        right = h.minimal_parts(h.sheet_xml(rows.split('<row r="2">')[0]))
        h.expect(run_pair(d, left, right), 1, what="formula row only on the left")


def case_look_alike_markup_reads_as_openpyxl_reads_it():
    # Attributes and elements of another namespace in a sheet that look like
    # the SpreadsheetML ones. openpyxl (an independent reader, which resolves
    # namespaces in sheets) gives the values; the comparison with a plain
    # workbook holding them must find no differing row.
    import openpyxl
    other = 'xmlns:x="urn:look-alike"'
    sheet = h.sheet_xml(
        '<row r="1"><c r="A1" %s x:t="s" t="inlineStr"><is><t>100</t></is></c>'
        '<c %s x:r="B1" r="C1"><v>5</v></c><x:c %s r="B1"><x:v>777</x:v></x:c>'
        '<c r="D1" t="s"><v>0</v></c></row>'
        '<row r="2" %s><c r="A2"><v>1</v><x:v>2</x:v></c></row>' % (other, other, other, other))
    parts = h.minimal_parts(sheet, shared_strings_xml='<sst %s><si><t>real</t></si></sst>' % NS)
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace("</Types>", "".join(
        '<Override PartName="/xl/%s" ContentType="%s%s+xml"/>' % (n, ct, t) for n, t in (
            ("workbook.xml", "sheet.main"), ("worksheets/sheet1.xml", "worksheet"),
            ("sharedStrings.xml", "sharedStrings"), ("styles.xml", "styles"))) + "</Types>")
    with h.tempdir() as d:
        left = os.path.join(d, "L.xlsx")
        h.write_zip(left, parts)
        book = openpyxl.load_workbook(left)
        h.check(book.sheetnames == ["Sheet1"], "openpyxl titles %r" % book.sheetnames)
        ws = book["Sheet1"]
        want = {(r, c): ws.cell(r, c).value for r in range(1, 3) for c in range(1, 5)}
        h.check(want == {(1, 1): "100", (1, 2): None, (1, 3): 5, (1, 4): "real",
                         (2, 1): 1, (2, 2): None, (2, 3): None, (2, 4): None},
                "openpyxl reads %r" % want)
        rows = ""
        for r in (1, 2):
            cells = ""
            for c in range(1, 5):
                v = want[(r, c)]
                ref = "%s%d" % ("ABCD"[c - 1], r)
                if isinstance(v, str):
                    cells += '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, v)
                elif v is not None:
                    cells += '<c r="%s"><v>%s</v></c>' % (ref, v)
            rows += '<row r="%d">%s</row>' % (r, cells)
        right = os.path.join(d, "R.xlsx")
        h.write_zip(right, h.minimal_parts(h.sheet_xml(rows)))
        r = h.run(["-o", os.path.join(d, "out.xlsx"), left, right], memory_mb=512, seconds=60)
        h.expect(r, 0, what="look-alike markup")
        h.check("Sheet1 (2 rows) / Sheet1 (2 rows)" in r.out or "(2 rows)" in r.out,
                "the pair was compared\n%r" % r)


if __name__ == "__main__":
    h.cases(globals(), h.setup(__doc__))
