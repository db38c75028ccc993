#!/usr/bin/env python3
"""Seed inputs for the fuzz targets, made from the real-file corpus.

seeds.py xml CORPUS OUT: the first sheet, the styles and the shared strings of
    the smaller corpus files, prefixed as xlsx_read_fuzzer expects.
seeds.py run CORPUS OUT: pairs of smaller corpus files in run_fuzzer's input
    form (pair list, then two workbooks of XML parts), plus a few pairs of
    whole packages, plus small forms of shapes that once cost far more than
    their size (see shape_seeds).
seeds.py distinct OUT DIR...: the files of the DIRs in one folder, each of a
    size of its own (see distinct_sizes).
"""
import io
import os
import struct
import sys
import zipfile

BOOK = b'\n--book--\n'
PART = b'\n--part--\n'


def small_files(corpus, limit):
    for d, _, files in sorted(os.walk(corpus)):
        for f in sorted(files):
            path = os.path.join(d, f)
            if f.endswith('.xlsx') and os.path.getsize(path) <= limit:
                yield path


def without_declaration(data):
    start = data.find(b'?>') + 2 if data.startswith(b'<?') else 0
    return data[data.find(b'<', start):]


MAIN = b'http://schemas.openxmlformats.org/spreadsheetml/2006/main'


def shaped_sheets():
    """Sheets of shapes that once fooled the reader: look-alike attributes and
    elements of another namespace, prefixed and strict SpreadsheetML, a
    processing instruction after the root, and markup the fast scanner hands
    over to the parser late in the part."""
    cells = b''.join(b'<c r="A%d"><v>%d</v></c>' % (r, r) for r in range(1, 40))
    return [
        b'<worksheet xmlns="' + MAIN + b'" xmlns:x="urn:x"><sheetData><row r="1">'
        b'<c x:t="s" t="inlineStr" x:r="Z1" r="A1"><is><t>100</t></is></c>'
        b'<c x:r="B1" r="C1"><v>5</v></c><x:c r="B1"><v>777</v></x:c>'
        b'<c r="D1" xmlns=""><v>1</v></c></row></sheetData></worksheet>',
        b'<x:worksheet xmlns:x="' + MAIN + b'"><x:sheetData><x:row r="1"><x:c r="A1" t="s">'
        b'<x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>',
        b'<worksheet xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"><sheetData>'
        b'<row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>',
        b'<worksheet xmlns="' + MAIN + b'"><sheetData><row r="1">' + cells * 20 +
        b'</row></sheetData></worksheet><?pi after the root?>',
        b'<worksheet xmlns="' + MAIN + b'"><sheetData><row r="1">' + cells * 20 +
        b'<c r="B1" t="inlineStr"><is><t><![CDATA[x<y]]></t></is></c></row></sheetData>'
        b'</worksheet>',
    ]


def lying_package():
    """A package whose sheet entry declares far more compressed bytes than
    the file holds, in its directory entry and its local header."""
    rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Id="r1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % rel)
        z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet '
                   'name="S" sheetId="1" r:id="r1"/></sheets></workbook>' % (MAIN.decode(), rel))
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/relationships"><Relationship Id="r1" '
                   'Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % rel)
        z.writestr('xl/worksheets/sheet1.xml', shaped_sheets()[3])
    data = bytearray(buf.getvalue())
    name = b'xl/worksheets/sheet1.xml'
    local = data.find(name) - 30
    central = data.find(name, data.find(b'PK\x01\x02')) - 46
    struct.pack_into('<I', data, local + 18, 4294867280)
    struct.pack_into('<I', data, central + 20, 4294867280)
    return bytes(data)


def xml_seeds(corpus, out):
    n = 0
    for shape in shaped_sheets():
        with open(os.path.join(out, f'shape{n:02d}'), 'wb') as o:
            o.write(shape)
        n += 1
    with open(os.path.join(out, 'shape-lying-size.xlsx'), 'wb') as o:
        o.write(lying_package())
    for path in small_files(corpus, 200_000):
        try:
            with zipfile.ZipFile(path) as z:
                for name, prefix in (('xl/worksheets/sheet1.xml', b''), ('xl/styles.xml', b's:'),
                                     ('xl/sharedStrings.xml', b't:')):
                    if name in z.namelist():
                        data = z.read(name)
                        if len(data) <= 100_000:
                            with open(os.path.join(out, f'{n:04d}'), 'wb') as o:
                                o.write(prefix + without_declaration(data))
                            n += 1
        except Exception:
            pass


def workbook_parts(path, budget):
    """The sheets (at most four), styles and shared strings of `path` as run_fuzzer's
    workbook section, or None when they do not fit in `budget` bytes."""
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        sheets = sorted((n for n in names if n.startswith('xl/worksheets/sheet') and n.endswith('.xml')),
                        key=lambda n: (len(n), n))[:4]
        parts = [without_declaration(z.read(n)) for n in sheets]
        if 'xl/styles.xml' in names:
            parts.append(b's:' + without_declaration(z.read('xl/styles.xml')))
        if 'xl/sharedStrings.xml' in names:
            parts.append(b't:' + without_declaration(z.read('xl/sharedStrings.xml')))
    section = PART.join(parts)
    return section if len(section) <= budget else None


def run_seeds(corpus, out):
    books = []
    for path in small_files(corpus, 60_000):
        try:
            section = workbook_parts(path, 30_000)
        except Exception:
            continue
        if section is not None:
            books.append(section)
    books = books[::max(1, len(books) // 160)]  # a spread of at most about 160
    # Pair lists: first sheets at 1.00 without columns, crossed sheets at 0.50
    # with a key and compare columns, and two pairs with one unknown sheet.
    specs = [b'\x00\x00\x12', b'\x01\x00\x08A/B:D', b'\x00\x00\x12A,C\n\x07\x07\x00']
    n = 0
    for k, left in enumerate(books):
        right = books[(k + 1) % len(books)] if k % 2 else left
        with open(os.path.join(out, f'{n:04d}'), 'wb') as o:
            o.write(specs[k % len(specs)] + BOOK + left + BOOK + right)
        n += 1
    for k, shape in enumerate(shaped_sheets()):
        with open(os.path.join(out, f'shape{k:02d}'), 'wb') as o:
            o.write(specs[k % len(specs)] + BOOK + shape + BOOK + shaped_sheets()[0])
    with open(os.path.join(out, 'shape-lying-size'), 'wb') as o:
        o.write(specs[0] + BOOK + lying_package() + BOOK + lying_package())
    zips = list(small_files(corpus, 20_000))
    zips = zips[::max(1, len(zips) // 80)]
    for k in range(0, len(zips) - 1, 2):
        with open(zips[k], 'rb') as a, open(zips[k + 1], 'rb') as b:
            with open(os.path.join(out, f'{n:04d}'), 'wb') as o:
                o.write(specs[0] + BOOK + a.read() + BOOK + b.read())
        n += 1
    shape_seeds(out, n)


NS = b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'


def sheet(rows):
    return b'<worksheet ' + NS + b'><sheetData>' + rows + b'</sheetData></worksheet>'


def shape_seeds(out, n):
    """Small forms of costly shapes: left sheets that fail beside right ones
    that load (several pairs on one right sheet), a styles part whose many
    cell formats name one long code and font, rows in descending order with
    columns backwards and positions given twice, and inline texts."""
    rows = b''.join(b'<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d" t="inlineStr"><is><t>r%d</t>'
                    b'</is></c></row>' % (r, r, r, r, r) for r in range(1, 301))
    broken = sheet(b'<row r="0"><c><v>1</v></c></row>')
    names = b'n:Bad\nGood\nBad2'
    left = PART.join([broken, sheet(rows), broken, names])
    right = PART.join([sheet(rows), sheet(rows[:400]), b'n:Bad\nGood\nBad2'])
    # (left, right, threshold) per line: failing left twice on right sheet 0,
    # then a left that loads on it, then the missing name
    pairs = b'\x00\x00\x12\n\x02\x00\x12\n\x01\x00\x12\n\x00\x03\x08'
    shapes = [pairs + BOOK + left + BOOK + right]
    xfs = b''.join(b'<xf numFmtId="164" fontId="%d" fillId="0" borderId="0"/>' % (k % 2)
                   for k in range(400))
    styles = (b's:<styleSheet ' + NS + b'><numFmts count="1"><numFmt numFmtId="164" formatCode="'
              + b'0.00' * 300 + b'"/></numFmts><fonts count="2"><font><name val="' + b'F' * 1200
              + b'"/></font><font><b/></font></fonts><fills count="1"><fill/></fills>'
              b'<borders count="1"><border/></borders><cellXfs count="400">' + xfs
              + b'</cellXfs></styleSheet>')
    styled = sheet(b''.join(b'<row r="%d"><c r="A%d" s="%d"><v>%d.5</v></c></row>' % (r, r, r, r)
                            for r in range(1, 200)))
    shapes.append(b'\x00\x00\x12' + BOOK + PART.join([styled, styles]))
    backwards = b''.join(b'<row r="%d">' % r + b''.join(
        b'<c r="%c%d"><v>%d</v></c>' % (c, r, r * 10 + k) for k, c in enumerate(b'FEDCBA'))
        + b'</row>' for r in range(120, 0, -1))
    again = b''.join(b'<row r="%d"><c r="C%d"><v>%d</v></c><c r="A%d"><v>9</v></c></row>'
                     % (r, r, r, r) for r in range(1, 120, 7))
    shapes.append(b'\x00\x00\x12' + BOOK + sheet(backwards + again) + BOOK + sheet(backwards))
    texts = sheet(b''.join(b'<row r="%d"><c r="A%d" t="inlineStr"><is><t>%s</t></is></c></row>'
                           % (r, r, b'x' * (r * 29)) for r in range(1, 40)))
    shapes.append(b'\x00\x00\x12' + BOOK + texts + BOOK + sheet(rows))
    for shape in shapes:
        with open(os.path.join(out, f'{n:04d}'), 'wb') as o:
            o.write(shape)
        n += 1
    return n


def distinct_sizes(out, dirs):
    """Copies the files of `dirs` into `out` so that no two have the same
    size. libFuzzer runs its seeds shuffled by its random seed and then
    sorted by size; seeds of one size keep the order the folders listed them
    in, which differs from one file system to another. With sizes of their
    own the order depends on the random seed alone. A file whose bytes an
    earlier one has is left out; one whose size is taken grows by line ends
    when it ends in XML (after which they change nothing), else it is left
    out."""
    sizes = set()
    contents = set()
    for d in dirs:
        for f in sorted(os.listdir(d)):
            with open(os.path.join(d, f), 'rb') as i:
                data = i.read()
            if data in contents:
                continue
            contents.add(data)
            if len(data) in sizes:
                if data.startswith(b'PK') or not data.rstrip().endswith(b'>'):
                    continue
                while len(data) in sizes:
                    data += b'\n'
            sizes.add(len(data))
            with open(os.path.join(out, '%s__%s' % (os.path.basename(d), f)), 'wb') as o:
                o.write(data)


def main():
    kind, out_or_corpus = sys.argv[1:3]
    if kind == 'distinct':
        os.makedirs(out_or_corpus, exist_ok=True)
        distinct_sizes(out_or_corpus, sys.argv[3:])
        return
    corpus, out = out_or_corpus, sys.argv[3]
    os.makedirs(out, exist_ok=True)
    {'xml': xml_seeds, 'run': run_seeds}[kind](corpus, out)


if __name__ == '__main__':
    main()
