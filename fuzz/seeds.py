#!/usr/bin/env python3
"""Seed inputs for the fuzz targets, made from the real-file corpus.

seeds.py xml CORPUS OUT: the first sheet, the styles and the shared strings of
    the smaller corpus files, prefixed as xlsx_read_fuzzer expects.
seeds.py run CORPUS OUT: pairs of smaller corpus files in run_fuzzer's input
    form (pair list, then two workbooks of XML parts), plus a few pairs of
    whole packages.
"""
import os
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


def xml_seeds(corpus, out):
    n = 0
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
    zips = list(small_files(corpus, 20_000))
    zips = zips[::max(1, len(zips) // 80)]
    for k in range(0, len(zips) - 1, 2):
        with open(zips[k], 'rb') as a, open(zips[k + 1], 'rb') as b:
            with open(os.path.join(out, f'{n:04d}'), 'wb') as o:
                o.write(specs[0] + BOOK + a.read() + BOOK + b.read())
        n += 1


def main():
    kind, corpus, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    {'xml': xml_seeds, 'run': run_seeds}[kind](corpus, out)


if __name__ == '__main__':
    main()
