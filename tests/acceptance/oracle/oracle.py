#!/usr/bin/python3
"""Seeded end-to-end oracle of tabvane-cli: builds random workbook pairs,
computes in plain Python what every detail sheet and the summary rows must
hold, runs the program and compares the result workbook cell by cell.

usage: oracle.py --cli PATH [--seeds N] [--first S] [--keep DIR] [--max-report K]
                 [--no-edge-cases]
Hand-made pairs run first as seeds 0, -1, ...; then seeds first..first+N-1.

The model below is written from the rules of the comparison, not from the
C++ code: column texts, cell texts, row keys, the right trim, the ratio,
`alg` and its decision loop, the detail rows (`cpr`, `cpc`, `muxr`), the
frame (table, conditional formats, hidden columns, `cwdt` widths) and the
summary rows.
"""
import argparse
import datetime
import difflib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.styles import Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter
from openpyxl.utils.datetime import CALENDAR_MAC_1904

TOOLNAME = "tabvane"
VERSION = "1.02"
CHECK1 = "check1"
CHECK2 = "check2"
CCOLOR = "B09EB9"
GREY = "C0C0C0"
CHGMK = "\n \u21d2 \n"
THRESHOLDS = ["%.2f" % (0.05 * i) for i in range(2, 21)]

# The 29 white-space characters of the right trim and of the column text grammar.
WHITE_SPACE = (
    [chr(c) for c in range(0x09, 0x0E)]
    + [chr(c) for c in range(0x1C, 0x20)]
    + ["\u0020", "\u0085", "\u00a0", "\u1680"]
    + [chr(c) for c in range(0x2000, 0x200B)]
    + ["\u2028", "\u2029", "\u202f", "\u205f", "\u3000"]
)
assert len(WHITE_SPACE) == 29
WS_CLASS = "[" + "".join(re.escape(ch) for ch in WHITE_SPACE) + "]"

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


class BadColumns(Exception):
    """A column text that the grammar rejects."""


# ------------------------------------------------ sheet pairs and column texts

def split_by_slash(text):
    """(key-column text, compare-column text), split at the first "/"."""
    if "/" in text:
        head, tail = text.split("/", 1)
        return head, tail
    return text, ""


def col_letter_to_number(col):
    """Bijective base-26 number of one column reference; "" gives 0."""
    number = 0
    for ch in col.upper():
        if not ("A" <= ch <= "Z"):
            raise BadColumns("不正な列指定: " + col)
        number = number * 26 + (ord(ch) - ord("A") + 1)
    return number


def parse_column_spec(columns):
    """Distinct ascending column numbers of a column list."""
    text = re.sub(WS_CLASS + "*," + WS_CLASS + "*", ",", columns)
    text = re.sub(WS_CLASS + "*:" + WS_CLASS + "*", ":", text)
    numbers = set()
    for item in text.split(","):
        if item == "":
            continue
        if ":" in item:
            start, end = item.split(":", 1)
            a = col_letter_to_number(start)
            b = col_letter_to_number(end)
            numbers.update(range(min(a, b), max(a, b) + 1))
        else:
            numbers.add(col_letter_to_number(item))
    return sorted(numbers)


class Selection:
    """The column selection of one pair (`diffstr`, `diffcols`, `diffstr3`,
    `diffcols2`, `diffstr2`); after a text that cannot be parsed every
    column is both a key and a compare column."""

    def __init__(self, col):
        self.diffstr, self.diffstr3 = split_by_slash(col)
        self.parsed = True
        try:
            self.diffcols = parse_column_spec(self.diffstr)
            self.diffcols2 = parse_column_spec(self.diffstr3)
        except BadColumns:
            self.parsed = False
            self.diffstr, self.diffcols = "", []
            self.diffstr3, self.diffcols2 = "", []
        self.diffstr2 = 'target_columns="' + col + '"'

    def is_key(self, c):
        return self.diffstr == "" or c in self.diffcols

    def is_compare(self, c):
        return self.diffstr3 == "" or c in self.diffcols2


# ------------------------------------------------ cell texts, keys, ratio

def cell_text(v):
    """Text form of a cell value (texts, numbers, truth values, dates, times)."""
    if isinstance(v, str):
        return v
    if isinstance(v, bool):
        return "True" if v else "False"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return repr(v)  # shortest round trip; plain for exponents -4..15
    if isinstance(v, datetime.datetime):
        return str(v)
    if isinstance(v, (datetime.date, datetime.time)):
        return v.isoformat()
    raise TypeError("unexpected value %r" % (v,))


def gmax(sheet):
    """Used size (rmax, cmax) of a source sheet."""
    return sheet.rmax, sheet.cmax


def gt(sheet, row, cmax, sel):
    """Row key of one row over columns 1..cmax, key columns only."""
    key = ""
    for c in range(1, cmax + 1):
        if not sel.is_key(c):
            continue
        v = sheet.value(row, c)
        key += " " if v is None else cell_text(v)
    return key


def rtrim(text):
    """The text without trailing white space."""
    end = len(text)
    while end > 0 and text[end - 1] in WHITE_SPACE:
        end -= 1
    return text[:end]


def ratio(a, b):
    """Ratcliff/Obershelp similarity, the left text first."""
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def is_similar(str1, str2, threshold):
    return ratio(str1, str2) >= threshold


# ------------------------------------------------ row alignment

PAIR, LEFT_ONLY, RIGHT_ONLY, DONE = "Pair", "LeftOnly", "RightOnly", "Done"


def alg(l1, l2, idx1, idx2, max1, max2, flg, threshold):
    """One alignment decision: (left position or None, right position or None, flag)."""
    a, b, f = idx1, idx2, flg
    if a >= max1 and b >= max2:
        return None, None, f
    if a >= max1:
        return None, b, f
    if b >= max2:
        return a, None, f
    p, q = a, b
    hit = None  # (x, y)
    while p < max1 and q < max2:
        x, y = (p, b) if f == 0 else (a, q)
        k1, k2 = rtrim(l1[x]), rtrim(l2[y])
        if k1 == k2:
            hit = (x, y)
            break
        if hit is None and is_similar(k1, k2, threshold):
            hit = (x, y)
        if f == 0:
            q += 1
            f = 1
        else:
            p += 1
            f = 0
    if hit == (a, b):
        return a, b, f
    if hit is not None and hit[0] == a:
        return None, b, f
    if hit is not None and hit[1] == b:
        return a, None, f
    if a >= b:
        return a, None, f
    return None, b, f


def decisions(l1, l2, threshold):
    """The decision loop of one pair: list of (kind, i, j), rows from 1."""
    out = []
    i, j, flag = 1, 1, 0
    while True:
        x, y, flag = alg(l1, l2, i - 1, j - 1, len(l1), len(l2), flag, threshold)
        if x is None and y is None:
            return out
        if x is not None and y is not None:
            out.append((PAIR, i, j))
            i += 1
            j += 1
        elif x is not None:
            out.append((LEFT_ONLY, i, None))
            i += 1
        else:
            out.append((RIGHT_ONLY, None, j))
            j += 1


# ------------------------------------------------ reading workbooks

def date_kind(number_format):
    """'date', 'time', 'datetime' or None for a number format code."""
    code = re.sub(r'"[^"]*"|\\.', "", number_format or "")
    elapsed = re.search(r"\[(h+|m+|s+)\]", code, re.I) is not None
    code = re.sub(r"\[[^\]]*\]", "", code).lower()
    if elapsed:
        return "duration"
    has_date = "y" in code or "d" in code
    has_time = "h" in code or "s" in code
    if has_date and has_time:
        return "datetime"
    if has_date:
        return "date"
    if has_time:
        return "time"
    return None


def read_value(cell):
    """A cell's value the way the reader conventions classify it."""
    v = cell.value
    if isinstance(v, (datetime.datetime, datetime.time, datetime.date)):
        kind = date_kind(cell.number_format)
        if kind == "date" and isinstance(v, datetime.datetime) and v.time() == datetime.time(0):
            return v.date()
    return v


def fill_rgb(cell):
    """RRGGBB of a solid fill, or None."""
    fill = cell.fill
    if fill is None or fill.patternType is None:
        return None
    rgb = fill.fgColor.rgb if fill.fgColor is not None else None
    if not isinstance(rgb, str):
        return "?"
    return (fill.patternType, rgb[-6:].upper())


def sheet_xml_paths(path):
    """{sheet title: part name} of a workbook, from workbook.xml and its rels."""
    with zipfile.ZipFile(path) as z:
        wb = ET.fromstring(z.read("xl/workbook.xml"))
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    targets = {}
    for rel in rels:
        target = rel.get("Target")
        if target.startswith("/"):
            target = target[1:]
        elif not target.startswith("xl/"):
            target = "xl/" + target
        targets[rel.get("Id")] = target
    out = {}
    for sheet in wb.find("m:sheets", NS):
        out[sheet.get("name")] = targets[sheet.get("{%s}id" % REL_NS)]
    return out


def read_cols(path, part, custom_only=False):
    """(column widths {col: width or None}, hidden set, default width or None);
    with custom_only a width without customWidth counts as not set (a
    writer's placeholder on hidden columns)."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read(part))
    widths, hidden = {}, set()
    cols = root.find("m:cols", NS)
    for col in (cols if cols is not None else []):
        lo, hi = int(col.get("min")), int(col.get("max"))
        for c in range(lo, hi + 1):
            w = col.get("width")
            if custom_only and col.get("customWidth") not in ("1", "true"):
                w = None
            widths[c] = float(w) if w is not None else None
            if col.get("hidden") in ("1", "true"):
                hidden.add(c)
    fmt = root.find("m:sheetFormatPr", NS)
    default = None
    if fmt is not None and fmt.get("defaultColWidth") is not None:
        default = float(fmt.get("defaultColWidth"))
    return widths, hidden, default


class SourceSheet:
    """Values, formats, used size and column widths of one source sheet."""

    def __init__(self, path, ws, part):
        self.title = ws.title
        self.values, self.styles = {}, {}
        rmax = cmax = 0
        for (r, c), cell in ws._cells.items():  # every <c> element read
            rmax, cmax = max(rmax, r), max(cmax, c)
            self.values[(r, c)] = read_value(cell)
            if cell.has_style:
                self.styles[(r, c)] = (fill_rgb(cell), bool(cell.font.b))
        self.rmax, self.cmax = rmax, cmax
        self.widths, _, self.default_width = read_cols(path, part)

    def value(self, r, c):
        return self.values.get((r, c))

    def style(self, r, c):
        """(fill, bold) of a cell with formatting of its own, else None."""
        return self.styles.get((r, c))

    def width(self, c):
        return self.widths.get(c)


def load_source(path):
    wb = openpyxl.load_workbook(path, data_only=True)
    parts = sheet_xml_paths(path)
    return {ws.title: SourceSheet(path, ws, parts[ws.title]) for ws in wb.worksheets}


# ------------------------------------------------ the expected detail sheet

def values_equal(x, y):
    """Equality of two source values for the merged block."""
    if x is None or y is None:
        return x is None and y is None
    num = (int, float)  # bool is an int here: True counts as 1
    if isinstance(x, num) and isinstance(y, num):
        return x == y
    if isinstance(x, str) and isinstance(y, str):
        return x == y
    for kind in (datetime.datetime, datetime.date, datetime.time):
        if isinstance(x, kind) or isinstance(y, kind):
            return isinstance(x, kind) and isinstance(y, kind) and x == y
    return False


def stored(v):
    """What the result holds for a value written from the model: no empty texts."""
    return None if v == "" else v


def joined_text(sheet, row, cmax, sel):
    """Joined text of one source row over the common column count."""
    text = ""
    for c in range(1, cmax + 1):
        if not sel.is_compare(c):
            continue
        v = sheet.value(row, c)
        text += " " if v is None else cell_text(v)
    return text


def get_major_width(sheet, cmax):
    """The majority width of a sheet's columns 1..cmax, or None."""
    if sheet.default_width is None:
        return None
    given = [sheet.width(c) for c in range(1, cmax + 1) if sheet.width(c) is not None]
    if not given:
        return None
    best, best_count = None, 0
    for w in given:  # first met wins among equally frequent widths
        count = given.count(w)
        if count > best_count:
            best, best_count = w, count
    return best if best_count / cmax >= 0.5 else None


def cwdt(sheet, widths, b, cmax):
    """Widths of one block of cmax columns starting at column b."""
    major = get_major_width(sheet, cmax)
    for c in range(1, cmax + 1):
        w = sheet.width(c)
        if major is not None and w == major:
            widths[b - 1 + c] = sheet.default_width
        elif w is None:
            widths[b - 1 + c] = sheet.default_width
        else:
            widths[b - 1 + c] = w


class Expected:
    """Everything the oracle checks on one detail sheet."""

    def __init__(self):
        self.values = {}     # (row, col) -> value; absent means no value
        self.formulas = {}   # (row, col) -> formula text
        self.changed = {}    # merged (row, col) -> True (change fill) / False
        self.replaced = set()  # merged cells that hold a replacement text
        self.styles = {}     # (row, col) -> (fill, bold) copied from a source
        self.grey = set()    # cells with the grey fill
        self.widths = {}
        self.flags = 0
        self.kinds = {"changed": 0, "left only": 0, "right only": 0, "unchanged": 0}


def cr_ws(ws1, ws2, fname1, fname2, sname1, sname2, thr_text, sel, table_no):
    """The model of one detail sheet."""
    e = Expected()
    rmax1, cmax1 = gmax(ws1)
    rmax2, cmax2 = gmax(ws2)
    cmax = max(cmax1, cmax2)
    threshold = float(thr_text)
    l1 = [gt(ws1, r, cmax1, sel) for r in range(1, rmax1 + 1)]
    l2 = [gt(ws2, r, cmax2, sel) for r in range(1, rmax2 + 1)]
    sidx1, eidx1 = 15, 14 + cmax
    sidx2, eidx2 = 16 + cmax, 15 + 2 * cmax
    sidx3, eidx3 = 17 + 2 * cmax, 16 + 3 * cmax
    seq = decisions(l1, l2, threshold)
    for k, (kind, i, j) in enumerate(seq):
        r = 5 + k
        e.formulas[(r, 1)] = "=ROW() - 4"
        jl = jr = None
        if kind in (PAIR, LEFT_ONLY):
            jl = cpr(e, ws1, i, sidx1, cmax, r, 2, sel)
        if kind in (PAIR, RIGHT_ONLY):
            jr = cpr(e, ws2, j, sidx2, cmax, r, 3, sel)
        muxr(e, ws1 if kind != RIGHT_ONLY else None, ws2 if kind != LEFT_ONLY else None,
             i, j, sidx3, cmax, r)
        if kind == PAIR:
            if jl != jr:
                e.values[(r, 6)] = "x"
            e.values[(r, 8)] = "%.2f" % ratio(jl, jr)
        else:
            e.values[(r, 6)] = "x"
        if e.values.get((r, 6)) == "x":
            e.flags += 1
        kind_name = ("left only" if kind == LEFT_ONLY else "right only" if kind == RIGHT_ONLY
                     else "changed" if e.values.get((r, 6)) == "x" else "unchanged")
        e.kinds[kind_name] += 1
    n = len(seq)
    last = 4 + n
    cwdt(ws1, e.widths, sidx1, cmax)
    cwdt(ws2, e.widths, sidx2, cmax)
    cwdt(ws1, e.widths, sidx3, cmax)
    # The frame.
    e.values[(1, 1)] = TOOLNAME + " 比較・差分結果 詳細シート"
    e.values[(1, 18)] = ("ファイル名(L): " + fname1.replace("/", os.sep)
                         + " / ファイル名(R): " + fname2.replace("/", os.sep)
                         + " @ Created by " + TOOLNAME + " v." + VERSION
                         + ". threshold=" + repr(threshold) + ". " + sel.diffstr2 + ".")
    e.values[(3, 1)] = "#"
    for c, text in zip(range(2, 8), ["結合文字(L)", "結合文字(R)", CHECK1, CHECK2, "差分有無", "差分理由"]):
        e.values[(3, c)] = text
    e.values[(3, sidx1)] = sname1
    e.values[(3, sidx2)] = sname2
    e.values[(3, sidx3)] = sname1 + " ⇒ " + sname2
    for c in range(1, eidx3 + 1):
        e.values[(4, c)] = "label%d" % c
    e.widths.update({1: 5, 6: 3, 7: 15, 14: 5, sidx2 - 1: 5, sidx3 - 1: 5, eidx3 + 1: 5})
    for c in range(1, eidx3 + 1):
        e.grey.update({(2, c), (4, c)})
    for c in (14, sidx2 - 1, sidx3 - 1):
        e.grey.update((r, c) for r in range(3, last + 1))
    e.grey.update((r, eidx3 + 1) for r in range(1, last + 1))
    e.cmax, e.n, e.ncols = cmax, n, eidx3 + 1
    e.hidden = {2, 3, 8, 9, 10, 11, 12, 13}
    L = get_column_letter
    if n > 0:
        e.table = ("t_table%d" % table_no, "A4:%s%d" % (L(eidx3), last), "s_table%d" % (table_no + 1))
        e.cfs = sorted([(cell_range("O5", "%s%d" % (L(eidx1), last)), L(sidx2) + "5"),
                        (cell_range(L(sidx2) + "5", "%s%d" % (L(eidx2), last)), "O5")])
    else:
        e.table, e.cfs = None, []
    e.decisions = seq
    return e


def cell_range(first, last):
    """A range reference; one cell is written as that cell alone."""
    return first if first == last else first + ":" + last


def cpr(e, sheet, row, start, cmax, r, joined_col, sel):
    """Gutter number, block copy and joined text of one source row."""
    e.values[(r, start - 1)] = row
    for c in range(1, cmax + 1):
        cpc(e, sheet, row, c, (r, start - 1 + c), None)
    text = joined_text(sheet, row, cmax, sel)
    e.values[(r, joined_col)] = stored(text)
    return text


def cpc(e, sheet, row, c, target, replacement):
    """One cell copy: value (or replacement) and the source's own formatting."""
    v = replacement if replacement is not None else sheet.value(row, c)
    e.values[target] = stored(v)
    style = sheet.style(row, c)
    if style is not None:
        e.styles[target] = style
    if replacement is not None:
        e.replaced.add(target)


def muxr(e, left, right, i, j, s, cmax, r):
    """The merged block and its two gutter numbers."""
    if left is not None:
        e.values[(r, s - 1)] = i
    if right is not None:
        e.values[(r, s + cmax)] = j
    source, row = (left, i) if left is not None else (right, j)
    for c in range(1, cmax + 1):
        lv = left.value(i, c) if left is not None else None
        rv = right.value(j, c) if right is not None else None
        if left is not None and right is not None:
            if values_equal(lv, rv):
                replacement, changed = None, False
            elif lv is not None and rv is not None:
                replacement, changed = cell_text(lv) + CHGMK + cell_text(rv), True
            elif lv is None:
                replacement, changed = CHGMK + cell_text(rv), True
            else:
                replacement, changed = cell_text(lv) + CHGMK, True
        elif left is not None:
            replacement = cell_text(lv) + CHGMK if lv is not None else None
            changed = True
        else:
            replacement = CHGMK + cell_text(rv) if rv is not None else None
            changed = True
        target = (r, s - 1 + c)
        cpc(e, source, row, c, target, replacement)
        e.changed[target] = changed


# ------------------------------------------------ generating workbooks

TEXTS = ["apple", "banana", "bananas", "りんご", "みかん", "東京都千代田区", "abc", "abc ",
         "abc\u3000", "abc\u00a0", " lead", "x\ny", "1", "True", "=1+1", "全角　空白",
         "tab\t", "Abc", "abc\u2003", "", "⇒",
         # ratios that land exactly on a threshold or on a rounding tie of H
         "abcd", "abce", "aaab", "aaaccc", "ab", "ac", "abcdefghij", "abcdefghik",
         "abcdefghijklmnopqrst", "abcdefghijklmnopqrsu", "abcdefgh", "aijklmno", "abcijklm",
         # code points beyond the basic plane, combining marks
         "\U00020bb7野家", "\U0001f600x", "e\u0301", "\u00e9"]
INTS = [0, 1, -7, 42, 100, 120, 1000000000000, 9007199254740993]
FLOATS = [1.0, 0.1, 1e-05, 1e16, 1.5e16, 0.5, 100.0, 2.5e-07, 0.30000000000000004,
          123456789.123, -0.25, 1e15, 0.0001, 42.0]
DATES = [datetime.date(2024, 1, 2), datetime.date(1999, 12, 31), datetime.date(2024, 2, 29)]
DATETIMES = [datetime.datetime(2024, 1, 2, 3, 4, 5), datetime.datetime(2024, 1, 2, 3, 4, 5, 120000),
             datetime.datetime(2024, 1, 2)]
TIMES = [datetime.time(3, 4, 5), datetime.time(23, 59, 59), datetime.time(12, 0, 0, 250000)]
DATE_FORMATS = {datetime.date: ["yyyy-mm-dd", "mm-dd-yy", "yyyy/m/d"],
                datetime.datetime: ["yyyy-mm-dd hh:mm:ss", "yyyy/m/d h:mm"],
                datetime.time: ["hh:mm:ss", "h:mm:ss AM/PM"]}
SHEET_NAMES = ["Sheet1", "データ", "S 3", "売上(2024)"]


def random_value(rng, kind):
    if rng.random() < 0.15:
        return None
    if kind == "mixed":
        kind = rng.choice(["text", "int", "float", "bool", "date", "datetime", "time"])
    if kind == "text":
        if rng.random() < 0.1:  # long texts of few letters: wide keys, popular characters
            return "".join(rng.choice("ab 0あ") for _ in range(rng.randint(20, 80)))
        if rng.random() < 0.3:
            return "".join(rng.choice("abcあいう ") for _ in range(rng.randint(1, 6)))
        return rng.choice(TEXTS)
    if kind == "int":
        return rng.choice(INTS) if rng.random() < 0.5 else rng.randint(-50, 50)
    if kind == "float":
        return rng.choice(FLOATS)
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "date":
        return rng.choice(DATES)
    if kind == "datetime":
        return rng.choice(DATETIMES)
    return rng.choice(TIMES)


def tweak(rng, row, kinds):
    """A near-duplicate of a row: one cell changed a little."""
    row = list(row)
    if not row:
        return row
    c = rng.randrange(len(row))
    v = row[c]
    if isinstance(v, str) and v:
        row[c] = v[:-1] + rng.choice("xyzん") if rng.random() < 0.5 else v + "!"
    elif isinstance(v, bool):
        row[c] = not v
    elif isinstance(v, int):
        row[c] = v + 1 if rng.random() < 0.7 else float(v)
    elif isinstance(v, float):
        row[c] = v * 2
    else:
        row[c] = random_value(rng, kinds[c])
    return row


def make_rows(rng):
    ncols = rng.randint(1, 8)
    kinds = [rng.choice(["text", "text", "int", "float", "bool", "date", "datetime", "time", "mixed"])
             for _ in range(ncols)]
    nrows = rng.choice([0] + [rng.randint(1, 8)] * 4 + [rng.randint(1, 40)] * 5)
    rows = [[random_value(rng, k) for k in kinds] for _ in range(nrows)]
    for _ in range(rng.randint(0, 3)):  # near duplicates on the same side
        if rows:
            k = rng.randrange(len(rows))
            rows.insert(k + 1, tweak(rng, rows[k], kinds))
    return rows, kinds


def derive_rows(rng, rows, kinds):
    """Right rows made from left rows: inserts, deletes, changes, swaps, widths."""
    rows = [list(r) for r in rows]
    kinds = list(kinds)
    for _ in range(rng.randint(0, 6)):
        op = rng.choice(["insert", "delete", "change", "swap", "dup", "keep"])
        if op == "insert":
            rows.insert(rng.randint(0, len(rows)), [random_value(rng, k) for k in kinds])
        elif op == "delete" and rows:
            del rows[rng.randrange(len(rows))]
        elif op == "change" and rows:
            k = rng.randrange(len(rows))
            rows[k] = tweak(rng, rows[k], kinds)
        elif op == "swap" and len(rows) > 1:
            k = rng.randrange(len(rows) - 1)
            rows[k], rows[k + 1] = rows[k + 1], rows[k]
        elif op == "dup" and rows:
            k = rng.randrange(len(rows))
            rows.insert(k + rng.randint(0, 2), tweak(rng, rows[k], kinds))
    if rng.random() < 0.2:
        kinds.append(rng.choice(["text", "int"]))
        for r in rows:
            r.append(random_value(rng, kinds[-1]))
    elif rng.random() < 0.2 and len(kinds) > 1:
        kinds.pop()
        for r in rows:
            r.pop()
    return rows, kinds


def write_sheet(rng, ws, rows, patches, decorate=True):
    """Fills a sheet; patches collects stored texts that openpyxl cannot write.
    decorate adds random fonts, fills, borders, widths and styled empty cells."""
    header_fill = PatternFill("solid", fgColor="DDEEFF", bgColor="DDEEFF")
    thin = Side(style="thin", color="FF0000")
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row, start=1):
            if v is None:
                continue
            cell = ws.cell(r, c)
            cell.value = v
            if isinstance(v, str):
                cell.data_type = "s"  # "=1+1" stays a text
                if v == "":
                    patches[cell.coordinate] = "empty"
            elif isinstance(v, float):
                patches[cell.coordinate] = repr(v)  # openpyxl would write 1.0 as 1
            elif isinstance(v, int) and not isinstance(v, bool):
                patches[cell.coordinate] = str(v)  # openpyxl writes "%.16g", losing digits
            elif isinstance(v, (datetime.date, datetime.time)):
                cell.number_format = rng.choice(DATE_FORMATS[type(v)])
            if not decorate:
                continue
            if r == 1 and rng.random() < 0.5:
                cell.font = Font(bold=True)
                cell.fill = header_fill
            elif rng.random() < 0.05:
                cell.fill = PatternFill("solid", fgColor="FFEE99", bgColor="FFEE99")
                cell.border = Border(left=thin, bottom=thin)
    if not decorate:
        return
    if rows and rng.random() < 0.15:  # a styled empty cell widens the used size
        ws.cell(len(rows) + rng.randint(0, 2), len(rows[0]) + rng.randint(0, 2)).fill = \
            PatternFill("solid", fgColor="E0E0E0", bgColor="E0E0E0")
    ncols = max((len(r) for r in rows), default=1)
    if rng.random() < 0.7:
        for c in range(1, ncols + 2):
            if rng.random() < 0.6:
                ws.column_dimensions[get_column_letter(c)].width = rng.choice([8, 10, 10, 12.5, 20])
    if rng.random() < 0.6:
        ws.sheet_format.defaultColWidth = rng.choice([10, 9.140625, 12.5])


def save_patched(wb, path, patches_by_sheet):
    """Saves with openpyxl, then writes the stored texts openpyxl cannot
    (floats such as 1.0 kept with their point, empty texts)."""
    tmp = path + ".tmp"
    wb.save(tmp)
    parts = sheet_xml_paths(tmp)
    with zipfile.ZipFile(tmp) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            for title, patches in patches_by_sheet.items():
                if parts[title] != item.filename or not patches:
                    continue
                text = data.decode("utf-8")
                for coord, raw in patches.items():
                    if raw == "empty":
                        text, count = re.subn(r'(<c r="%s"[^>]*t="inlineStr"[^>]*?)(?:/>|></c>)' % coord,
                                              r"\1><is><t></t></is></c>", text)
                    else:
                        text, count = re.subn(r'(<c r="%s"[^>]*>)<v>[^<]*</v>' % coord,
                                              r"\g<1><v>%s</v>" % raw, text)
                    assert count == 1, (coord, raw)
                data = text.encode("utf-8")
            zout.writestr(item, data)
    os.remove(tmp)


COLUMN_TEXTS = ["", "A", "A,C", "/B:D", "A/B", "a:c", "A1", "A/B/C", "C:A", "A : C", " A",
                "A ,C", ":", ",", "B:", "/", "A/", "H", "A,,C", "AA", "B/A,C", "/ ",
                "A\u3000,C", "b/c:a", "A:B:C", "Ａ", "$A", "/A1"]


def make_case(rng, folder):
    """Two source workbooks and the -p pairs for one seed."""
    left, right = openpyxl.Workbook(), openpyxl.Workbook()
    left.remove(left.active)
    right.remove(right.active)
    for wb in (left, right):
        if rng.random() < 0.1:
            wb.epoch = CALENDAR_MAC_1904  # dates stored as days since 1904
    names = rng.sample(SHEET_NAMES, rng.randint(1, 3))
    lpatch, rpatch = {}, {}
    right_names = list(names)
    rng.shuffle(right_names)
    derived = {}
    for name in names:
        rows, kinds = make_rows(rng)
        lpatch[name] = {}
        write_sheet(rng, left.create_sheet(name), rows, lpatch[name])
        derived[name] = derive_rows(rng, rows, kinds)[0]
    for name in right_names:
        rpatch[name] = {}
        write_sheet(rng, right.create_sheet(name), derived[name], rpatch[name])
    lpath, rpath = os.path.join(folder, "left.xlsx"), os.path.join(folder, "right.xlsx")
    save_patched(left, lpath, lpatch)
    save_patched(right, rpath, rpatch)
    pairs = []
    for _ in range(rng.randint(1, 6)):
        sh1 = rng.choice(names)
        sh2 = sh1 if rng.random() < 0.8 else rng.choice(right_names)
        if rng.random() < 0.05:
            sh2 = "Nope"
        thr = "1.00" if rng.random() < 0.4 else rng.choice(THRESHOLDS)
        col = rng.choice(COLUMN_TEXTS) if thr == "1.00" and rng.random() < 0.8 else ""
        pairs.append((sh1, sh2, thr, col))
    return lpath, rpath, pairs


# ------------------------------------------------ the model's own checks

def self_check():
    """The model against hand-worked cases, so a fault in it cannot pass
    silently as agreement."""
    def seq(left, right, thr):
        return [(k, i, j) for k, i, j in decisions(left, right, thr)]
    P, LO, RO = PAIR, LEFT_ONLY, RIGHT_ONLY
    cases = [
        (list("ABCD"), list("AXBCD"), 1.0, [(P, 1, 1), (RO, None, 2), (P, 2, 3), (P, 3, 4), (P, 4, 5)]),
        (["apple", "banana", "cherry"], ["apple", "bananas", "cherry"], 0.8,
         [(P, 1, 1), (P, 2, 2), (P, 3, 3)]),
        (["abcd", "X"], ["abce", "abcd"], 0.7, [(RO, None, 1), (P, 1, 2), (LO, 2, None)]),
        (list("BPQ"), list("ABQP"), 1.0,
         [(RO, None, 1), (P, 1, 2), (LO, 2, None), (P, 3, 3), (RO, None, 4)]),
        (list("ABC"), list("XYZ"), 1.0,
         [(LO, 1, None), (LO, 2, None), (LO, 3, None), (RO, None, 1), (RO, None, 2), (RO, None, 3)]),
        (list("ABC"), list("AC"), 1.0, [(P, 1, 1), (LO, 2, None), (P, 3, 2)]),
        (list("AM"), list("XAN"), 1.0, [(RO, None, 1), (P, 1, 2), (RO, None, 3), (LO, 2, None)]),
        (["a ", "b"], ["a\u3000", "b\t"], 1.0, [(P, 1, 1), (P, 2, 2)]),
        ([], [], 1.0, []),
    ]
    for left, right, thr, want in cases:
        got = seq(left, right, thr)
        assert got == want, (left, right, got, want)
    assert ratio("abcd", "abce") == 0.75 and ratio("banana", "bananas") == 12 / 13
    assert ratio("apple", "bananas") == 1 / 6 and ratio("", "") == 1.0 and ratio("", "a") == 0
    assert is_similar("aaab", "aaaccc", float("0.60")) and not is_similar("aaab", "aaacccc", float("0.60"))
    for text, want in [("", []), (",", []), (" , ", []), ("A,C", [1, 3]), ("a:c", [1, 2, 3]),
                       ("A : C", [1, 2, 3]), ("C:A", [1, 2, 3]), ("A:B,B:C", [1, 2, 3]),
                       ("A,,C", [1, 3]), (",A,C,", [1, 3]), ("A ,C", [1, 3]), (":", [0]),
                       ("A:", [0, 1]), ("C:", [0, 1, 2, 3]), ("AA", [27]), ("XFD", [16384])]:
        assert parse_column_spec(text) == want, (text, parse_column_spec(text))
    for bad in ["A1", " A,C", "A:B:C", "A B", "\u3000", "Ａ", "$A", "A,C "]:
        try:
            parse_column_spec(bad)
        except BadColumns:
            continue
        raise AssertionError("accepted " + repr(bad))
    sel = Selection("A/B/C")
    assert (sel.diffstr, sel.diffstr3, sel.diffstr2) == ("", "", 'target_columns="A/B/C"')
    sel = Selection("/B:D")
    assert sel.is_key(9) and sel.is_compare(3) and not sel.is_compare(1)
    for v, want in [(42, "42"), (-7, "-7"), (0.5, "0.5"), (100.0, "100.0"), (0.0001, "0.0001"),
                    (1e-05, "1e-05"), (2.5e-07, "2.5e-07"), (1e16, "1e+16"), (1.5e16, "1.5e+16"),
                    (123456789.123, "123456789.123"), (True, "True"),
                    (datetime.datetime(2024, 1, 2, 3, 4, 5, 120000), "2024-01-02 03:04:05.120000"),
                    (datetime.date(2024, 1, 2), "2024-01-02"), (datetime.time(3, 4, 5), "03:04:05")]:
        assert cell_text(v) == want, (v, cell_text(v))
    assert ["%.2f" % x for x in (0.125, 0.375, 1.0)] == ["0.12", "0.38", "1.00"]
    assert values_equal(1, 1.0) and values_equal(True, 1) and not values_equal(1, "1")
    assert not values_equal(datetime.date(2024, 1, 2), datetime.datetime(2024, 1, 2))


# ------------------------------------------------ comparing the result

class Report:
    def __init__(self, seed):
        self.seed, self.mismatches = seed, []

    def check(self, ok, sheet, where, want, got):
        if not ok:
            self.mismatches.append((self.seed, sheet, where, want, got))

    def equal(self, sheet, where, want, got):
        self.check(want == got and type(want) is type(got), sheet, where, want, got)


def result_value(cell):
    """A result cell's value, with the dates classified like a source's."""
    return None if cell.data_type == "f" else read_value(cell)


def same_value(want, got):
    """Equal values of the same kind; the format stores one kind of number,
    so a whole 100.0 may come back as 100 (the value must still be exact)."""
    if isinstance(want, bool) or isinstance(got, bool):
        return type(want) is type(got) and want == got
    if isinstance(want, (int, float)) and isinstance(got, (int, float)):
        return want == got
    return type(want) is type(got) and want == got


def check_detail(rep, result_path, ws, part, e):
    title = ws.title
    widths, hidden, _ = read_cols(result_path, part, custom_only=True)
    L = get_column_letter
    cells = ws._cells
    for (r, c), cell in cells.items():
        if (r, c) in e.formulas:
            continue
        if cell.value is not None and (r, c) not in e.values:
            rep.check(False, title, L(c) + str(r), None, cell.value)
    for (r, c), want in e.values.items():
        cell = cells.get((r, c))
        got = result_value(cell) if cell is not None else None
        rep.check(same_value(want, got), title, L(c) + str(r), want, got)
        if cell is not None and isinstance(want, str) and want.startswith("="):
            rep.check(cell.data_type != "f", title, L(c) + str(r) + " kind", "text", "formula")
    for (r, c), formula in e.formulas.items():
        cell = cells.get((r, c))
        got = (cell.data_type, cell.value) if cell is not None else None
        rep.check(got == ("f", formula), title, L(c) + str(r), ("f", formula), got)
    for (r, c), changed in e.changed.items():
        cell = ws.cell(r, c)
        fill, bold = fill_rgb(cell), bool(cell.font.b)
        where = L(c) + str(r)
        if changed:
            rep.check(fill == ("solid", CCOLOR) and bold, title, where + " change fill/font",
                      ("solid", CCOLOR, True), (fill, bold))
            bg = cell.fill.bgColor.rgb if cell.fill.bgColor is not None else None
            font = cell.font
            got = (str(bg)[-6:], font.name, font.sz, font.color.rgb if font.color is not None else None,
                   bool(font.i), font.u)
            rep.check(got == (CCOLOR, None, None, None, False, None), title,
                      where + " change fill background / font with bold only",
                      (CCOLOR, None, None, None, False, None), got)
        else:
            rep.check(fill != ("solid", CCOLOR), title, where + " change fill", "no change fill", fill)
        if (r, c) in e.replaced:
            al = cell.alignment
            got = (al.shrink_to_fit, al.horizontal, al.vertical, al.wrap_text)
            rep.check(got[0] is True and got[1] is None and got[2] is None and not got[3],
                      title, where + " alignment", "shrink to fit only", got)
    for (r, c), (sfill, sbold) in e.styles.items():
        if e.changed.get((r, c)):
            continue
        cell = ws.cell(r, c)
        got = (fill_rgb(cell), bool(cell.font.b))
        rep.check(got == (sfill, sbold), title, L(c) + str(r) + " copied format", (sfill, sbold), got)
    for (r, c) in e.grey:
        got = fill_rgb(ws.cell(r, c))
        rep.check(got == ("solid", GREY), title, L(c) + str(r) + " grey fill", ("solid", GREY), got)
    for c in range(1, e.ncols + 1):
        want = e.widths.get(c)
        rep.check(widths.get(c) == want, title, "width of column " + L(c), want, widths.get(c))
        rep.check((c in hidden) == (c in e.hidden), title, "hidden column " + L(c), c in e.hidden, c in hidden)
    tables = [(t.displayName, t.ref, t.tableStyleInfo.name if t.tableStyleInfo else None)
              for t in ws.tables.values()]
    rep.equal(title, "tables", [e.table] if e.table else [], tables)
    if e.table:
        info = list(ws.tables.values())[0].tableStyleInfo
        got = (info.showFirstColumn, info.showLastColumn, info.showRowStripes, info.showColumnStripes)
        rep.equal(title, "table style options", (False, False, True, True), got)
    cfs = []
    for cf in ws.conditional_formatting:
        for rule in cf.rules:
            cfs.append((str(cf.sqref), rule.formula[0] if rule.formula else None))
            got = (rule.type, rule.operator, rule.stopIfTrue,
                   bool(rule.dxf and rule.dxf.font and rule.dxf.font.b))
            rep.equal(title, "conditional format %s" % cf.sqref, ("cellIs", "notEqual", True, True), got)
    rep.equal(title, "conditional formats", e.cfs, sorted(cfs))
    rep.equal(title, "frozen panes", "N5", ws.freeze_panes)


def check_summary(rep, ws, compared):
    title = ws.title
    n = len(compared)
    for k, (nn, (sh1, sh2, thr, col)) in enumerate(compared):
        r = 22 + k
        sh = "sh%02d" % nn
        want = {
            "C": sh, "D": sh1, "E": sh2, "F": "%s / %s" % (thr, col),
            "G": '=IF(H%d <> 0, "あり", "なし")' % r,
            "H": '=COUNTIF(\'%s\'!F:F, "x")' % sh,
            "I": None,
            "J": '=IF(SUMPRODUCT((\'%s\'!F:F="x")*(\'%s\'!D:D<>""))=H%d, "OK", "NG")' % (sh, sh, r),
            "K": '=IF(SUMPRODUCT((\'%s\'!F:F="x")*(\'%s\'!E:E<>""))=H%d, "OK", "NG")' % (sh, sh, r),
        }
        for col_letter, value in want.items():
            rep.equal(title, "%s%d" % (col_letter, r), value, ws["%s%d" % (col_letter, r)].value)
        link = ws["C%d" % r].hyperlink
        got = (link.location or link.target) if link is not None else None
        rep.check(got is not None and got.lstrip("#") == "'%s'!A1" % sh, title, "C%d link" % r,
                  "#'%s'!A1" % sh, got)
    tables = [(t.displayName, t.ref) for t in ws.tables.values()]
    want = [("t_table%d" % (2 * n + 1), "C21:K%d" % (21 + n))] if n else []
    rep.equal(title, "summary table", want, tables)
    rep.equal(title, "B%d" % (23 + n), "詳細は各シートを参照ください", ws["B%d" % (23 + n)].value)


D, DT = datetime.date, datetime.datetime
# Hand-made pairs, run before the seeded ones (numbered from 0 downwards):
# (left rows, right rows, threshold, column text).
EDGE_CASES = [
    ([], [], "1.00", ""),
    ([], [["a", 1]], "1.00", ""),
    ([[None, "x"]], [[" ", "x"]], "0.50", ""),         # joined texts agree, merged cell changed
    ([["1", 5]], [[1, 5]], "1.00", ""),                # text 1 against number 1
    ([[1, "k"]], [[1.0, "k"]], "0.30", ""),            # equal values, different texts
    ([[True, "kk"]], [[1, "kk"]], "0.30", ""),
    ([[D(2024, 1, 2), "k"]], [[DT(2024, 1, 2), "k"]], "0.30", ""),
    ([[9007199254740993, "k"]], [[9007199254740992.0, "k"]], "0.50", ""),
    ([["a", "b"], ["c", "d"]], [["a", "b", "z"], ["c", "q"]], "1.00", "/Z"),
    ([["a", "b"], ["c", "d"]], [["x", "y"], ["c", "q"]], "1.00", ":"),
    ([["a"], ["b"]], [["a", None, None, "w"]], "1.00", "A,C"),
    ([["", "x"]], [[None, "x"]], "0.50", ""),
    ([["=1+1", "x"]], [["=1+2", "x"]], "0.50", ""),
    ([["\U00020bb7a"]], [["\U00020bb7b"]], "0.50", ""),
    ([["aaab"], ["x"]], [["aaaccc"], ["x"]], "0.60", ""),   # ratio exactly on the threshold
    ([["abcd"], ["X"]], [["abce"], ["abcd"]], "0.70", ""),  # an exact hit beats a similar one
    ([["B"], ["P"], ["Q"]], [["A"], ["B"], ["Q"], ["P"]], "1.00", ""),
]


def make_edge_case(index, folder):
    """The workbooks of one hand-made pair, sheet "S" on both sides."""
    left_rows, right_rows, thr, col = EDGE_CASES[index]
    paths = []
    for side, rows in (("left", left_rows), ("right", right_rows)):
        wb = openpyxl.Workbook()
        wb.active.title = "S"
        patches = {"S": {}}
        write_sheet(random.Random(index), wb.active, rows, patches["S"], decorate=False)
        paths.append(os.path.join(folder, side + ".xlsx"))
        save_patched(wb, paths[-1], patches)
    return paths[0], paths[1], [("S", "S", thr, col)]


def run_seed(cli, seed, folder):
    if seed <= 0:
        lpath, rpath, pairs = make_edge_case(-seed, folder)
    else:
        lpath, rpath, pairs = make_case(random.Random(seed), folder)
    out = os.path.join(folder, "result.xlsx")
    args = [cli, "-o", out]
    for sh1, sh2, thr, col in pairs:
        text = "%s::%s::%s" % (sh1, sh2, thr)
        if col:
            text += "::" + col
        args += ["-p", text]
    args += [lpath, rpath]
    proc = subprocess.run(args, capture_output=True, timeout=120)
    rep = Report(seed)
    left, right = load_source(lpath), load_source(rpath)
    compared, expected = [], {}
    for nn, (sh1, sh2, thr, col) in enumerate(pairs):
        if sh1 not in left or sh2 not in right:
            continue
        sel = Selection(col)
        expected["sh%02d" % nn] = cr_ws(left[sh1], right[sh2], lpath, rpath, sh1, sh2, thr, sel,
                                        2 * len(compared) + 1)
        compared.append((nn, (sh1, sh2, thr, col)))
    skipped = len(compared) < len(pairs)
    flags = sum(e.flags for e in expected.values())
    want_exit = 2 if skipped else (1 if flags else 0)
    rep.equal("-", "exit status (stderr %r)" % proc.stderr.decode(errors="replace")[:200],
              want_exit, proc.returncode)
    lines = []
    for nn, (sh1, sh2, thr, col) in compared:
        e = expected["sh%02d" % nn]
        lines.append("sh%02d: %s (%d rows) / %s (%d rows): %d differing rows "
                     "(%d changed, %d left only, %d right only; %d unchanged)" % (
                         nn, sh1, left[sh1].rmax, sh2, right[sh2].rmax, e.flags, e.kinds["changed"],
                         e.kinds["left only"], e.kinds["right only"], e.kinds["unchanged"]))
    lines.append("saved: " + out)
    rep.equal("-", "printed lines", lines, proc.stdout.decode().splitlines())
    if not os.path.exists(out):
        rep.check(False, "-", "result file", "saved", "missing")
        return rep, pairs
    wb = openpyxl.load_workbook(out)
    parts = sheet_xml_paths(out)
    rep.equal("-", "sheet titles", [TOOLNAME] + list(expected), wb.sheetnames)
    for title, e in expected.items():
        if title in wb.sheetnames:
            check_detail(rep, out, wb[title], parts[title], e)
    if TOOLNAME in wb.sheetnames:
        check_summary(rep, wb[TOOLNAME], compared)
    count = STATS.__setitem__
    for e in expected.values():
        for kind, i, j in e.decisions:
            count(kind, STATS.get(kind, 0) + 1)
        count("flagged rows", STATS.get("flagged rows", 0) + e.flags)
        count("pairs of unequal joined texts", STATS.get("pairs of unequal joined texts", 0)
              + sum(1 for (r, c), v in e.values.items() if c == 6 and v == "x" and (r, 8) in e.values))
        count("changed merged cells", STATS.get("changed merged cells", 0) + sum(e.changed.values()))
        count("empty detail sheets", STATS.get("empty detail sheets", 0) + (e.n == 0))
    for nn, (sh1, sh2, thr, col) in compared:
        count("unparsable column texts", STATS.get("unparsable column texts", 0) + (not Selection(col).parsed))
        count("column texts", STATS.get("column texts", 0) + (col != ""))
    count("exit %d" % proc.returncode, STATS.get("exit %d" % proc.returncode, 0) + 1)
    return rep, pairs


STATS = {}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cli", required=True)
    ap.add_argument("--seeds", type=int, default=40)
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--keep", help="copy the workbooks of failing seeds here")
    ap.add_argument("--max-report", type=int, default=12)
    ap.add_argument("--no-edge-cases", action="store_true", help="run the seeded pairs only")
    args = ap.parse_args()
    self_check()
    failing, shown = [], 0
    stats = {"pairs": 0}
    seeds = list(range(args.first, args.first + args.seeds))
    if not args.no_edge_cases:
        seeds = [-k for k in range(len(EDGE_CASES))] + seeds
    for seed in seeds:
        folder = tempfile.mkdtemp(prefix="tabvane_oracle_")
        try:
            rep, pairs = run_seed(args.cli, seed, folder)
            stats["pairs"] += len(pairs)
            if rep.mismatches:
                failing.append(seed)
                print("seed %d: %d mismatches; pairs %r" % (seed, len(rep.mismatches), pairs))
                for m in rep.mismatches[:max(0, args.max_report - shown)]:
                    print("  seed %d, sheet %s, %s: expected %r, got %r" % m)
                shown += min(len(rep.mismatches), args.max_report)
                if args.keep:
                    dest = os.path.join(args.keep, "seed%d" % seed)
                    shutil.rmtree(dest, ignore_errors=True)
                    shutil.copytree(folder, dest)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    print("%d hand-made cases (seeds 0..-%d), %d seeds (%d..%d), %d sheet pairs, %d failing seeds%s" % (
        0 if args.no_edge_cases else len(EDGE_CASES), len(EDGE_CASES) - 1, args.seeds, args.first, args.first + args.seeds - 1, stats["pairs"], len(failing),
        (": " + " ".join(map(str, failing))) if failing else ""))
    print("covered: " + ", ".join("%s %d" % kv for kv in sorted(STATS.items())))
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
