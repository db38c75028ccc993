#!/usr/bin/python3
"""Compares what the reader loads from every corpus workbook with what openpyxl
(data_only=True) loads from it: sheet titles, used sizes, cell texts and column
widths, with openpyxl's results normalised to the reader's conventions.

Usage: compare_corpus.py DUMP_WORKBOOK CORPUS_DIR
"""

import datetime
import json
import os
import re
import subprocess
import sys

import openpyxl
from openpyxl.worksheet import _reader

# Files the reader refuses although openpyxl loads them, each with the reason
# the refusal is right.
EXPECTED_REFUSALS = {
    'poi/duplicate-filename.xlsx':
        'two zip entries are named xl/worksheets/sheet1.xml; which one is the sheet is ambiguous '
        '(openpyxl silently takes the last one)',
    'poi/poc-shared-strings.xlsx': 'rows numbered 0 (cells A0, B0, C0) lie outside the sheet',
    'poi/sample-beta.xlsx':
        'a pre-release namespace with <sstItem> in place of <si>: its cells name shared strings the '
        'file does not hold in the standard form (openpyxl reads no cell of it)',
    'poi/xlsx-corrupted.xlsx': 'the package relationships part _rels/.rels is not XML ("CORRUPTED")',
}

# Differences that are openpyxl's own mistakes: (file, sheet, item) -> reason,
# where item is "size", "cell R,C", "row R" (every cell of the row), "width C"
# or "titles"; (file, "*", "*") covers a whole file.
OPENPYXL_MISTAKES = {
    ('calamine/strict_iso_paths.xlsx', '', 'titles'):
        'openpyxl does not know the strict namespace and finds no worksheet',
    ('poi/57914.xlsx', '', 'titles'):
        'openpyxl does not know the strict namespace and finds no worksheet',
    ('poi/SampleSS.strict.xlsx', '', 'titles'):
        'openpyxl does not know the strict namespace and finds no worksheet',
    ('poi/SimpleStrict.xlsx', '', 'titles'):
        'openpyxl does not know the strict namespace and finds no worksheet',
    ('poi/sample.strict.xlsx', '', 'titles'):
        'openpyxl does not know the strict namespace and finds no worksheet',
    ('sheetjs/sheet_visibility_strict.xlsx', '', 'titles'):
        'openpyxl does not know the strict namespace and finds no worksheet',
    ('poi/61652.xlsx', 'IRPPCalc', 'cell 1,1'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('poi/61652.xlsx', 'IRPPCalc', 'cell 2,1'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('poi/61652.xlsx', 'IRPPCalc', 'cell 11,14'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('poi/61652.xlsx', 'IRPPCalc', 'cell 12,14'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('poi/61652.xlsx', 'Model', 'cell 1,1'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('poi/61652.xlsx', 'Model', 'cell 4,1'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('poi/61652.xlsx', 'Model', 'cell 4,3'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('poi/61652.xlsx', 'Model', 'cell 5,1'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('poi/61652.xlsx', 'Model', 'cell 6,1'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('sheetjs/formula_stress_test.xlsx', 'Finance', 'cell 36,8'):
        'value 0 in a date-only format: openpyxl turns every serial below 1 into a time of day; it is the date 1899-12-30',
    ('poi/FormulaEvalTestData_Copy.xlsx', 'EverythingTests', 'cell 8,18'):
        "0.6667 in the date-only format 'd-mmm': openpyxl drops the date part (day 0 of 1900, 1899-12-31)",
    ('poi/integration__stress002.xlsx', 'Schedule E Supplemental Tables', 'cell 16,2'):
        'the cell lies under a merged range; openpyxl drops the value that the file holds',
    ('poi/integration__stress002.xlsx', 'Schedule E Supplemental Tables', 'cell 53,2'):
        'the cell lies under a merged range; openpyxl drops the value that the file holds',
    ('poi/integration__stress002.xlsx', 'Schedule E Supplemental Tables', 'cell 90,2'):
        'the cell lies under a merged range; openpyxl drops the value that the file holds',
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 10'):
        "format 'D': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 14'):
        "format 'H': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 22'):
        "format 'S': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 34'):
        "format 'A/P': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 36'):
        "format 'A/P': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2010.xlsx', 'Sheet1', 'row 10'):
        "format 'd': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2010.xlsx', 'Sheet1', 'row 14'):
        "format 'h': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2010.xlsx', 'Sheet1', 'row 22'):
        "format 's': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2010.xlsx', 'Sheet1', 'row 34'):
        "format 'A/P': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2010.xlsx', 'Sheet1', 'row 36'):
        "format 'A/P': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2011.xlsx', 'Sheet1', 'row 10'):
        "format 'd': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2011.xlsx', 'Sheet1', 'row 14'):
        "format 'h': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2011.xlsx', 'Sheet1', 'row 22'):
        "format 's': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2011.xlsx', 'Sheet1', 'row 34'):
        "format 'A/P': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers-2011.xlsx', 'Sheet1', 'row 36'):
        "format 'A/P': openpyxl's date test needs a character before the first date letter",
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 15'):
        "format '[HH]': openpyxl takes upper-case elapsed-time brackets for locale codes",
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 16'):
        "format '[H]': openpyxl takes upper-case elapsed-time brackets for locale codes",
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 17'):
        "format '[HH]': openpyxl takes upper-case elapsed-time brackets for locale codes",
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 24'):
        "format '[S]': openpyxl takes upper-case elapsed-time brackets for locale codes",
    ('sheetjs/LONumbers.xlsx', 'Sheet1', 'row 25'):
        "format '[SS]': openpyxl takes upper-case elapsed-time brackets for locale codes",
}


# --- openpyxl, with the raw facts it discards kept on the side ---------------

_bind_cells = _reader.WorksheetReader.bind_cells
_bind_cols = _reader.WorksheetReader.bind_col_dimensions


def _bind_cells_keeping_used_size(self):
    """Records the used size over cells with a value, a formula or an xf index other than 0."""
    used = [0, 0]
    parse = self.parser.parse

    def parse_and_measure():
        for idx, row in parse():
            for cell in row:
                if cell['value'] is not None or cell['style_id'] or cell.get('has_formula'):
                    used[0] = max(used[0], cell['row'])
                    used[1] = max(used[1], cell['column'])
            yield idx, row

    self.parser.parse = parse_and_measure
    _bind_cells(self)
    self.ws._used_size = tuple(used)


def _bind_cols_keeping_widths(self):
    """Records each column's width as the <col> elements give it."""
    widths = {}
    for attrs in self.parser.column_dimensions.values():
        if 'width' not in attrs:
            continue
        lo = int(attrs['min'])
        hi = int(attrs.get('max', lo))
        for c in range(max(lo, 1), min(hi, 16384) + 1):
            widths[c] = float(attrs['width'])
    self.ws._widths = widths
    _bind_cols(self)


_parse_cell = _reader.WorkSheetParser.parse_cell


def _parse_cell_keeping_empty_texts(self, element):
    """A formula's cached empty text (t="str" with an empty <v>) is a text, not no value."""
    cell = _parse_cell(self, element)
    cell['has_formula'] = element.find(_reader.FORMULA_TAG) is not None
    if cell['value'] is None and element.get('t') == 'str' and element.find(_reader.VALUE_TAG) is not None:
        cell['value'] = ''
    return cell


_reader.WorkSheetParser.parse_cell = _parse_cell_keeping_empty_texts
_reader.WorksheetReader.bind_cells = _bind_cells_keeping_used_size
_reader.WorksheetReader.bind_col_dimensions = _bind_cols_keeping_widths

_ESCAPE = re.compile(r'_x([0-9A-Fa-f]{4})_')


def decode_escapes(text):
    """Decodes _xHHHH_ escapes (openpyxl leaves them), joining surrogate pairs."""
    units = []
    pos = 0
    for m in _ESCAPE.finditer(text):
        units.append(text[pos:m.start()])
        units.append(int(m.group(1), 16))
        pos = m.end()
    units.append(text[pos:])
    out = []
    k = 0
    while k < len(units):
        u = units[k]
        if isinstance(u, str):
            out.append(u)
        elif 0xD800 <= u <= 0xDBFF and k + 2 < len(units) and units[k + 1] == '' \
                and isinstance(units[k + 2], int) and 0xDC00 <= units[k + 2] <= 0xDFFF:
            out.append(chr(0x10000 + ((u - 0xD800) << 10) + (units[k + 2] - 0xDC00)))
            k += 2
        elif 0xD800 <= u <= 0xDFFF:
            out.append('\ufffd')
        else:
            out.append(chr(u))
        k += 1
    return ''.join(out)


def cell_text(v):
    """The cell text of an openpyxl value, as the engine writes it."""
    if isinstance(v, bool):
        return 'True' if v else 'False'
    if isinstance(v, str):
        return decode_escapes(v)
    if isinstance(v, (int, float, datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return repr(v) if isinstance(v, float) else str(v)
    raise TypeError(f'unexpected value {v!r}')


def openpyxl_dump(path):
    wb = openpyxl.load_workbook(path, data_only=True)
    sheets = []
    for ws in wb.worksheets:
        cells = {f'{r},{c}': cell_text(cell.value) for (r, c), cell in ws._cells.items()
                 if cell.value is not None}
        rows, cols = getattr(ws, '_used_size', (0, 0))
        sheets.append({'title': ws.title, 'rows': rows, 'cols': cols, 'cells': cells,
                       'widths': getattr(ws, '_widths', {})})
    return {'sheets': sheets}


# --- comparison ------------------------------------------------------------

def differences(ours, theirs):
    """Yields (sheet, item, detail) for every difference."""
    our_titles = [s['title'] for s in ours['sheets']]
    their_titles = [s['title'] for s in theirs['sheets']]
    if our_titles != their_titles:
        yield ('', 'titles', f'ours {our_titles} openpyxl {their_titles}')
        return
    for a, b in zip(ours['sheets'], theirs['sheets']):
        title = a['title']
        if (a['rows'], a['cols']) != (b['rows'], b['cols']):
            yield (title, 'size', f"ours {a['rows']}x{a['cols']} openpyxl {b['rows']}x{b['cols']}")
        for key in sorted(set(a['cells']) | set(b['cells']), key=lambda k: tuple(map(int, k.split(',')))):
            x, y = a['cells'].get(key), b['cells'].get(key)
            # openpyxl gives every date as a date with time; the reader gives
            # a date where the format shows only a date and the time is midnight.
            if x is not None and y is not None and len(x) == 10 and y == x + ' 00:00:00':
                continue
            if x != y:
                yield (title, f'cell {key}', f'ours {x!r} openpyxl {y!r}')
        wa = {int(k): v for k, v in a['widths'].items()}
        wb = {int(k): v for k, v in b['widths'].items()}
        for c in sorted(set(wa) | set(wb)):
            if wa.get(c) != wb.get(c):
                yield (title, f'width {c}', f'ours {wa.get(c)} openpyxl {wb.get(c)}')


def main():
    dumper, corpus = sys.argv[1], sys.argv[2]
    files = sorted(os.path.relpath(os.path.join(d, f), corpus)
                   for d, _, fs in os.walk(corpus) for f in fs if f.endswith('.xlsx'))
    if not files:
        print(f'no .xlsx file under {corpus}')
        return 1
    failures = []
    counts = {'both': 0, 'refused': 0, 'openpyxl_only_fails': 0}
    unused_mistakes = set(OPENPYXL_MISTAKES)
    for rel in files:
        path = os.path.join(corpus, rel)
        try:
            run = subprocess.run([dumper, path], capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            failures.append(f'{rel}: the reader did not finish within 60 s')
            continue
        if run.returncode not in (0, 3):
            failures.append(f'{rel}: the reader crashed (exit {run.returncode}): {run.stderr[-500:]!r}')
            continue
        ours = json.loads(run.stdout)
        try:
            theirs = openpyxl_dump(path)
        except Exception as e:  # openpyxl fails on this file: nothing to compare
            theirs = None
            their_error = f'{type(e).__name__}: {e}'
        if 'error' in ours:
            if not ours['error'].strip():
                failures.append(f'{rel}: refused without a message')
            if theirs is not None and rel not in EXPECTED_REFUSALS:
                failures.append(f'{rel}: refused ({ours["error"]}) but openpyxl loads it')
            counts['refused'] += 1
            continue
        if theirs is None:
            counts['openpyxl_only_fails'] += 1
            continue
        counts['both'] += 1
        for sheet, item, detail in differences(ours, theirs):
            row_key = (rel, sheet, 'row ' + item.split(' ')[1].split(',')[0]) if item.startswith('cell') else None
            file_key = (rel, '*', '*')
            for key in ((rel, sheet, item), row_key, file_key):
                if key in OPENPYXL_MISTAKES:
                    unused_mistakes.discard(key)
                    break
            else:
                failures.append(f'{rel} [{sheet}] {item}: {detail}')
            continue
    for key in sorted(unused_mistakes):
        failures.append(f'listed difference no longer occurs: {key}')
    print(f"{len(files)} files: {counts['both']} compared with openpyxl, {counts['refused']} refused with an error, "
          f"{counts['openpyxl_only_fails']} loaded where openpyxl fails")
    for f in failures:
        print('FAIL', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
