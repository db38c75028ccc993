#!/usr/bin/python3
"""Small files whose cost grows past what they hold unless the reader keeps
its budgets: a large right sheet looked up again for every pair whose left
sheet fails, a styles part of very many cell formats, a sheet of many cells
in descending rows, and inline texts of many megabytes each. Each run is
bounded by CPU seconds (see harness.run: a busy machine does not fail it and
a hang still does) and by a memory ceiling."""
import os
import random
import zlib

import harness as h
from test_package import deflated, repeated_deflate, titled_parts, write_raw_zip

NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def run_cpu(args, cpu_seconds, memory_mb=1024):
    """Runs tabvane-cli with at most `cpu_seconds` of CPU time (all threads)."""
    return h.run(args, memory_mb=memory_mb, seconds=cpu_seconds)


def repeated_entry(name, head, chunk, times, tail):
    """A deflated zip entry of head + chunk * times + tail, made without
    compressing the whole, with its true CRC-32 and size."""
    crc = zlib.crc32(head)
    for _ in range(times):
        crc = zlib.crc32(chunk, crc)
    crc = zlib.crc32(tail, crc)
    return (name, repeated_deflate(head, chunk, times, tail), 8, crc,
            len(head) + len(chunk) * times + len(tail), None)


def large_sheet_entry(name, mib):
    """A worksheet part of `mib` MiB: rows of 64 numeric cells."""
    head = h.sheet_xml("@").split("@")[0].encode()
    row = b"<row>" + b"<c><v>1</v></c>" * 64 + b"</row>"
    chunk = row * ((1 << 20) // len(row))
    return repeated_entry(name, head, chunk, mib, b"</sheetData></worksheet>")


def large_right_workbook(path, titles, mib):
    """Every title on one sheet part of `mib` MiB."""
    parts = titled_parts([(t, "worksheets/big.xml") for t in titles], {})
    entries = [deflated(n, v.encode()) for n, v in parts.items()]
    entries.append(large_sheet_entry("xl/worksheets/big.xml", mib))
    write_raw_zip(path, entries)


def failing_left_workbook(path, titles):
    """Every title on one sheet part that cannot be read (row 0)."""
    broken = h.sheet_xml('<row r="0"><c><v>1</v></c></row>')
    h.write_zip(path, titled_parts([(t, "worksheets/bad.xml") for t in titles],
                                   {"xl/worksheets/bad.xml": broken}))


def case_failing_left_sheets_do_not_read_the_right_sheet_again():
    # 32 pairs whose left sheets fail, against 32 right titles on one sheet
    # part of 256 MiB; and three pairs S::S. A pair whose left sheet fails
    # never needs its right sheet, and no part is read twice.
    with h.tempdir() as d:
        titles = ["T%02d" % i for i in range(32)]
        left = os.path.join(d, "left.xlsx")
        right = os.path.join(d, "right.xlsx")
        failing_left_workbook(left, titles)
        large_right_workbook(right, titles, 256)
        r = run_cpu(["-o", os.path.join(d, "out.xlsx"), left, right], 30)
        h.expect(r, 2, "row number '0' is not a row number", what="32 failing left sheets")
        left3 = os.path.join(d, "left3.xlsx")
        right3 = os.path.join(d, "right3.xlsx")
        failing_left_workbook(left3, ["S"])
        large_right_workbook(right3, ["S"], 256)
        r = run_cpu(["-o", os.path.join(d, "out3.xlsx")] + ["-p", "S::S"] * 3 + [left3, right3],
                    30)
        h.expect(r, 2, what="three pairs S::S")
        h.check(r.err.count("row number '0' is not a row number") >= 1,
                "the left sheet's failure is the reason\n%r" % r)


def case_left_sheet_that_loads_keeps_the_right_sheet_read_once():
    # Pairs alternate between a left sheet that fails and one that loads,
    # all against the one large right part: it is read once and compared.
    with h.tempdir() as d:
        left = os.path.join(d, "left.xlsx")
        right = os.path.join(d, "right.xlsx")
        parts = titled_parts([("Bad", "worksheets/bad.xml"), ("Good", "worksheets/good.xml")], {
            "xl/worksheets/bad.xml": h.sheet_xml('<row r="0"/>'),
            "xl/worksheets/good.xml": h.sheet_xml('<row r="1"><c r="A1"><v>1</v></c></row>'),
        })
        h.write_zip(left, parts)
        large_right_workbook(right, ["R"], 48)
        pairs = []
        for _ in range(8):
            pairs += ["-p", "Bad::R", "-p", "Good::R"]
        r = run_cpu(["-q", "-o", os.path.join(d, "out.xlsx")] + pairs + [left, right], 60,
                    memory_mb=1536)
        h.expect(r, 2, what="alternating failing and loading left sheets")
        h.check(os.path.exists(os.path.join(d, "out.xlsx")), "the result was saved\n%r" % r)


def styles_with_many_xfs(xf_count, long_text_bytes):
    """A styles part of `xf_count` cell formats that all name one number
    format code and one font of `long_text_bytes` bytes each."""
    code = "0" * long_text_bytes
    font = "F" * long_text_bytes
    head = ('<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s">'
            '<numFmts count="1"><numFmt numFmtId="164" formatCode="%s"/></numFmts>'
            '<fonts count="1"><font><name val="%s"/></font></fonts>'
            '<fills count="1"><fill/></fills><borders count="1"><border/></borders>'
            '<cellXfs count="%d">' % (NS, code, font, xf_count)).encode()
    xf = b'<xf numFmtId="164" fontId="0"/>'
    return head, xf, xf_count, b"</cellXfs></styleSheet>"


def styles_workbook(path, xf_count, long_text_bytes):
    head, xf, count, tail = styles_with_many_xfs(xf_count, long_text_bytes)
    parts = h.minimal_parts(h.sheet_xml('<row r="1"><c r="A1" s="1"><v>1</v></c></row>'))
    del parts["xl/styles.xml"]
    entries = [deflated(n, v.encode()) for n, v in parts.items()]
    entries.append(repeated_entry("xl/styles.xml", head, xf * 32768, count // 32768, tail))
    write_raw_zip(path, entries)


def case_styles_part_of_very_many_cell_formats_is_refused_cheaply():
    # Some two million cell formats in a file of a few KB; and the same with
    # a format code and font name of 1 KB each, which every format names.
    with h.tempdir() as d:
        for name, long_bytes in (("plain", 1), ("long", 1024)):
            path = os.path.join(d, name + ".xlsx")
            styles_workbook(path, 2 * 1024 * 1024, long_bytes)
            h.check(os.path.getsize(path) < 200 * 1024, "%s: the file stays small" % name)
            r = run_cpu(["-o", os.path.join(d, "out.xlsx"), path, path], 20, memory_mb=768)
            h.expect(r, 2, "xl/styles.xml: more than 645", what=name)
            h.check("pieces of markup in a part of 161" in r.err, "%s: the limit is named\n%r"
                    % (name, r))


def case_styles_part_of_64000_distinct_formats_loads():
    # As many cell formats as a spreadsheet application allows, each its own.
    with h.tempdir() as d:
        xfs = "".join('<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" applyNumberFormat="1">'
                      '<alignment indent="%d"/></xf>' % (164 + i % 200, i % 15)
                      for i in range(64000))
        fmts = "".join('<numFmt numFmtId="%d" formatCode="0.%s"/>' % (164 + i, "0" * (i % 30))
                       for i in range(200))
        styles = ('<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s">'
                  '<numFmts count="200">%s</numFmts><fonts count="1"><font><sz val="11"/></font>'
                  '</fonts><fills count="1"><fill/></fills><borders count="1"><border/></borders>'
                  '<cellXfs count="64000">%s</cellXfs></styleSheet>' % (NS, fmts, xfs))
        rows = "".join('<row r="%d"><c r="A%d" s="%d"><v>%d.5</v></c></row>' % (r, r, r * 97 % 64000, r)
                       for r in range(1, 2001))
        path = os.path.join(d, "formats.xlsx")
        h.write_zip(path, h.minimal_parts(h.sheet_xml(rows), styles_xml=styles))
        r = run_cpu(["-o", os.path.join(d, "out.xlsx"), path, path], 60, memory_mb=1024)
        h.expect(r, 0, what="64000 cell formats")


def descending_sheet_entry(name, rows, cols, reverse):
    """Rows of `cols` styled cells without values, descending when `reverse`."""
    head = h.sheet_xml("@").split("@")[0].encode()
    tail = b"</sheetData></worksheet>"
    cells = b'<c s="1"/>' * cols
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    out = [c.compress(head)]
    crc = zlib.crc32(head)
    size = len(head)
    order = range(rows, 0, -1) if reverse else range(1, rows + 1)
    batch = []
    for r in order:
        batch.append(b'<row r="%d">' % r + cells + b"</row>")
        if len(batch) == 4096:
            piece = b"".join(batch)
            crc = zlib.crc32(piece, crc)
            size += len(piece)
            out.append(c.compress(piece))
            batch = []
    piece = b"".join(batch) + tail
    crc = zlib.crc32(piece, crc)
    size += len(piece)
    out.append(c.compress(piece) + c.flush())
    return (name, b"".join(out), 8, crc, size, None)


def case_rows_in_descending_order_cost_little_more_than_in_order():
    # 2^24 cells (256 MiB stored) in 262,144 rows of 64, first in order, then
    # descending: sorting them must not hold the cells twice over.
    with h.tempdir() as d:
        styles = h.minimal_parts("")["xl/styles.xml"].replace(
            '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>',
            '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
            '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>')
        other = os.path.join(d, "other.xlsx")
        h.plain_workbook(other)
        for name, reverse in (("ordered", False), ("descending", True)):
            parts = h.minimal_parts("", styles_xml=styles)
            del parts["xl/worksheets/sheet1.xml"]
            entries = [deflated(n, v.encode()) for n, v in parts.items()]
            entries.append(descending_sheet_entry("xl/worksheets/sheet1.xml", 262144, 64, reverse))
            path = os.path.join(d, name + ".xlsx")
            write_raw_zip(path, entries)
            # The right workbook lacks the sheet: the left one loads whole, then the pair is skipped.
            r = run_cpu(["-o", os.path.join(d, "out.xlsx"), "-p", "Sheet1::Nope", path, other], 60,
                        memory_mb=480)
            h.expect(r, 2, what=name)
            h.check("存在しませんでした" in r.err + r.out, "%s: the pair is skipped as missing\n%r"
                    % (name, r))


def case_inline_texts_count_against_a_budget():
    # 40 inline texts of 16 MiB each (640 MiB) in a file of a few MB: past
    # the 512 MiB of cell texts a workbook may hold.
    with h.tempdir() as d:
        gen = random.Random(5)
        text = bytes(gen.choice(b"ab") if k % 97 == 0 else ord("a")
                     for k in range(1 << 20)) * 16
        cell = b'<row><c t="inlineStr"><is><t>' + text[:(16 << 20) - 1] + b"</t></is></c></row>"
        head = h.sheet_xml("@").split("@")[0].encode()
        parts = h.minimal_parts("")
        del parts["xl/worksheets/sheet1.xml"]
        entries = [deflated(n, v.encode()) for n, v in parts.items()]
        entries.append(repeated_entry("xl/worksheets/sheet1.xml", head, cell, 40,
                                      b"</sheetData></worksheet>"))
        path = os.path.join(d, "texts.xlsx")
        write_raw_zip(path, entries)
        h.check(os.path.getsize(path) < (16 << 20), "the file stays small")
        # Both sides may hold their budget's worth at once.
        r = run_cpu(["-o", os.path.join(d, "out.xlsx"), path, path], 60, memory_mb=1600)
        h.expect(r, 2, "more than 536870912 bytes of cell texts in the workbook",
                 what="inline texts")


if __name__ == "__main__":
    h.cases(globals(), h.setup(__doc__))
