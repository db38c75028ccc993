#!/usr/bin/python3
"""The package layer of the reader on hostile packages: parts that inflate
far, directories that lie about compressed sizes, workbooks listing very many
sheets or many sheets on one part; and a real-looking workbook whose sheet
inflates several hundred times, which must load."""
import os
import struct
import zlib

import harness as h

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def repeated_deflate(head, chunk, times, tail):
    """Raw deflate data of head + chunk * times + tail, made without
    compressing the whole: after a full flush a block refers to nothing
    before it, so the compressed chunk can be repeated as it is."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
    block = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
    last = c.compress(tail) + c.flush()
    return first + block * times + last


def write_raw_zip(path, entries):
    """Writes a zip by hand from (name, data, method, crc, size, declared
    compressed size or None); data is written as given."""
    out = bytearray()
    directory = bytearray()
    for name, data, method, crc, size, declared in entries:
        name_bytes = name.encode()
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, len(data),
                           size, len(name_bytes), 0) + name_bytes + data
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21,
                                 crc, declared if declared is not None else len(data), size,
                                 len(name_bytes), 0, 0, 0, 0, 0, offset) + name_bytes
    out += directory
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory),
                       len(out) - len(directory), 0)
    with open(path, "wb") as f:
        f.write(out)


def deflated(name, data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    raw = c.compress(data) + c.flush()
    return (name, raw, 8, zlib.crc32(data), len(data), None)


def titled_parts(titles_and_parts, sheet_parts):
    """A workbook whose titles point at worksheet parts (names under xl/)."""
    rels = "".join('<Relationship Id="r%d" Type="%s/worksheet" Target="%s"/>' % (i, REL, part)
                   for i, (_, part) in enumerate(titles_and_parts))
    sheets = "".join('<sheet name="%s" sheetId="%d" r:id="r%d"/>' % (title, i + 1, i)
                     for i, (title, _) in enumerate(titles_and_parts))
    parts = h.minimal_parts(h.sheet_xml(""))
    parts["xl/_rels/workbook.xml.rels"] = (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s'
        '<Relationship Id="rs" Type="%s/styles" Target="styles.xml"/></Relationships>' % (rels, REL))
    parts["xl/workbook.xml"] = '<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>' % (
        NS, REL, sheets)
    del parts["xl/worksheets/sheet1.xml"]
    parts.update(sheet_parts)
    return parts


def case_compressed_size_beyond_the_file():
    # Shared strings of short items that inflate some 400 times to 1.5 GiB,
    # in a file of a few MB whose directory claims 2 GB of compressed data.
    with h.tempdir() as d:
        item = b"<si><t>a</t></si>"
        head = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s">' % NS).encode()
        times = 192
        chunk = item * ((8 << 20) // len(item))
        sst = repeated_deflate(head, chunk, times, b"</sst>")
        size = len(head) + len(chunk) * times + len(b"</sst>")
        parts = h.minimal_parts(
            h.sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>'), shared_strings_xml="")
        del parts["xl/sharedStrings.xml"]
        entries = [deflated(n, v.encode()) for n, v in parts.items()]
        entries.append(("xl/sharedStrings.xml", sst, 8, 0, size, 0x7FFFFFFF))
        path = os.path.join(d, "lie.xlsx")
        write_raw_zip(path, entries)
        h.check(os.path.getsize(path) < (8 << 20), "the file stays small")
        r = h.run(["-o", os.path.join(d, "out.xlsx"), path, path], memory_mb=1536, seconds=10)
        h.expect(r, 2, "lie.xlsx: the part xl/sharedStrings.xml is damaged (the compressed size "
                 "its directory entry declares, 2147483647 bytes, reaches past the end of the file",
                 what="lying compressed size")


def case_lying_compressed_size_of_a_sheet_of_cells():
    # 1 GiB of cells in a file of about 2 MB whose sheet entry declares
    # 4,294,867,280 compressed bytes, in its directory entry and its local
    # header: refused as damaged before it is inflated.
    with h.tempdir() as d:
        head, tail = h.sheet_xml("@").encode().split(b"@")
        row = b"<row>" + b"<c><v>1</v></c>" * 16000 + b"</row>"
        times = (1 << 30) // len(row)
        sheet = repeated_deflate(head, row, times, tail)
        size = len(head) + len(row) * times + len(tail)
        parts = h.minimal_parts(h.sheet_xml(""))
        del parts["xl/worksheets/sheet1.xml"]
        entries = [deflated(n, v.encode()) for n, v in parts.items()]
        path = os.path.join(d, "lie.xlsx")
        write_raw_zip(path, entries + [("xl/worksheets/sheet1.xml", sheet, 8, 0, size, 4294867280)])
        with open(path, "r+b") as f:  # the local header says the same
            at = f.read().find(b"xl/worksheets/sheet1.xml") - 30
            f.seek(at + 18)
            f.write(struct.pack("<I", 4294867280))
        h.check(os.path.getsize(path) < (3 << 20), "the file stays small")
        r = h.run(["-o", os.path.join(d, "out.xlsx"), path, path], memory_mb=1024, seconds=5)
        h.expect(r, 2, "lie.xlsx: the part xl/worksheets/sheet1.xml is damaged (the compressed "
                 "size its directory entry declares, 4294867280 bytes, reaches past the end of "
                 "the file", what="lying compressed size of a sheet")


def case_honest_part_inflating_past_the_ratio():
    # 1 GiB of blanks in a sheet: deflate shrinks them a thousand times.
    with h.tempdir() as d:
        head = h.sheet_xml("").split("<sheetData>")[0].encode()
        sheet = repeated_deflate(head, b" " * (8 << 20), 128,
                                 b'<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'
                                 b"</worksheet>")
        parts = h.minimal_parts(h.sheet_xml(""))
        del parts["xl/worksheets/sheet1.xml"]
        entries = [deflated(n, v.encode()) for n, v in parts.items()]
        entries.append(("xl/worksheets/sheet1.xml", sheet, 8, 0, len(head) + (1 << 30) + 100,
                        None))
        path = os.path.join(d, "blank.xlsx")
        write_raw_zip(path, entries)
        r = h.run(["-o", os.path.join(d, "out.xlsx"), path, path], memory_mb=1024, seconds=60)
        h.expect(r, 2, "blank.xlsx: the part xl/worksheets/sheet1.xml declares 1073742039 bytes "
                 "inflated from at most", what="blank bomb")


def numeric_sheet(rows, cols):
    body = "".join('<row r="%d">%s</row>' % (
        r, "".join('<c r="%s%d"><v>%d</v></c>' % (chr(65 + c), r, r * 31 + c) for c in range(cols)))
        for r in range(1, rows + 1))
    return h.sheet_xml(body)


def case_many_titles_on_one_part_load_it_once():
    # 400 titles on one sheet of 300,000 cells: only the two titles that
    # the pairs name are loaded, and they share the part's cells.
    with h.tempdir() as d:
        titles = [("S%d" % i, "worksheets/big.xml") for i in range(400)]
        path = os.path.join(d, "many.xlsx")
        h.write_zip(path, titled_parts(titles, {"xl/worksheets/big.xml": numeric_sheet(60000, 5)}))
        r = h.run(["-o", os.path.join(d, "out.xlsx"), "-p", "S0::S399", "-p", "S7::S7", path,
                   path], memory_mb=1024, seconds=60)
        h.expect(r, 0, what="400 titles on one part")
        h.check("S0 (60000 rows) / S399 (60000 rows)" in r.out, "first pair compared\n%r" % r)


def case_very_many_listed_sheets():
    with h.tempdir() as d:
        titles = [("S%d" % i, "worksheets/sheet1.xml") for i in range(300000)]
        path = os.path.join(d, "listing.xlsx")
        h.write_zip(path, titled_parts(titles, {"xl/worksheets/sheet1.xml": numeric_sheet(2, 2)}))
        r = h.run(["-o", os.path.join(d, "out.xlsx"), "-p", "S1::S1", path, path],
                  memory_mb=1024, seconds=30)
        h.expect(r, 2, "xl/workbook.xml: the workbook lists more than 10000 sheets; refused",
                 what="300,000 listed sheets")
        r = h.run(["-o", os.path.join(d, "out.xlsx"), path, path], memory_mb=1024, seconds=30)
        h.expect(r, 2, "lists more than 10000 sheets", what="300,000 listed sheets, default pairs")


def case_long_repeated_strings_load():
    # Inline long repeated strings: some 130 MB of sheet XML in a file of a
    # few hundred KB, as libraries write them; this is a workbook, not a bomb.
    with h.tempdir() as d:
        text = "Lorem ipsum dolor sit amet " * 1200
        rows = "".join('<row r="%d"><c r="A%d" t="inlineStr"><is><t>%s</t></is></c>'
                       '<c r="B%d"><v>%d</v></c></row>' % (r, r, text, r, r)
                       for r in range(1, 4001))
        path = os.path.join(d, "strings.xlsx")
        h.write_zip(path, h.minimal_parts(h.sheet_xml(rows)))
        inflated = sum(i.file_size for i in __import__("zipfile").ZipFile(path).infolist())
        h.check(inflated / os.path.getsize(path) > 279, "the sheet inflates over 279 times")
        r = h.run(["-o", os.path.join(d, "out.xlsx"), path, path], memory_mb=1536, seconds=120)
        h.expect(r, 0, what="long repeated strings")
        h.check("(4000 rows)" in r.out, "the sheet was compared\n%r" % r)


def case_sheet_larger_than_the_shared_strings_limit_loads():
    # 600 MiB of sheet XML that deflate cannot shrink much (whitespace in a
    # random order between the rows), as a sheet near the format's row limit
    # is: past the 512 MiB that bound the shared strings, it must still load.
    with h.tempdir() as d:
        rows = "".join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r)
                       for r in range(1, 76))
        head, tail = h.sheet_xml("@").encode().split(b"@")
        gen = __import__("random").Random(7)
        table = bytes.maketrans(bytes(range(256)), b" \t\r\n" * 64)
        c = zlib.compressobj(1, zlib.DEFLATED, -15)
        crc = zlib.crc32(head)
        data = [c.compress(head)]
        size = len(head)
        for r in rows.encode().split(b"</row>")[:-1]:
            piece = r + b"</row>" + gen.randbytes(8 << 20).translate(table)
            crc = zlib.crc32(piece, crc)
            size += len(piece)
            data.append(c.compress(piece))
        data.append(c.compress(tail) + c.flush())
        crc = zlib.crc32(tail, crc)
        size += len(tail)
        h.check(size > (600 << 20), "the sheet inflates past 600 MiB")
        parts = h.minimal_parts(h.sheet_xml(""))
        del parts["xl/worksheets/sheet1.xml"]
        entries = [deflated(n, v.encode()) for n, v in parts.items()]
        entries.append(("xl/worksheets/sheet1.xml", b"".join(data), 8, crc, size, None))
        path = os.path.join(d, "tall.xlsx")
        write_raw_zip(path, entries)
        del data
        r = h.run(["-o", os.path.join(d, "out.xlsx"), path, path], memory_mb=1024, seconds=120)
        h.expect(r, 0, what="a 600 MiB sheet")
        h.check("(75 rows)" in r.out, "the sheet was compared\n%r" % r)


if __name__ == "__main__":
    h.cases(globals(), h.setup(__doc__))
