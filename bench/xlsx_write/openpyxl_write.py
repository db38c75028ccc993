#!/usr/bin/python3
"""The writer benchmark's workbook written by openpyxl in write-only mode, for
comparison: the same values and the same 36 formats as write_bench.cpp.

usage: openpyxl_write.py ROWS COLS OUT.xlsx
prints: build+save seconds, peak RSS and file size in the format of write_bench.
"""
import datetime
import os
import resource
import sys
import time

from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side


def formats():
    out = []
    thin = Side(style="thin", color="696969")
    for f in range(3):
        font = Font(bold=True) if f == 1 else Font(name="Arial", size=9, color="1F4E79") if f == 2 else Font()
        for p in range(3):
            fill = (PatternFill("solid", fgColor="B09EB9", bgColor="B09EB9") if p == 1 else
                    PatternFill("solid", fgColor="C0C0C0", bgColor="C0C0C0") if p == 2 else PatternFill())
            for b in range(2):
                border = Border(left=thin, right=thin, top=thin, bottom=thin) if b == 1 else Border()
                for a in range(2):
                    align = Alignment(horizontal="left", vertical="top", wrap_text=True) if a == 1 else Alignment()
                    out.append((font, fill, border, align))
    return out


def main():
    rows, cols, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    start = time.monotonic()
    styles = formats()
    base = datetime.date(1970, 1, 1)
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("data")
    for r in range(1, rows + 1):
        row = []
        for c in range(1, cols + 1):
            k = c % 6
            if k == 0:
                value = f"item-{r * 7 % 1000}"
            elif k == 1:
                value = f"r{r}c{c}"
            elif k == 2:
                value = r * c
            elif k == 3:
                value = r / (c + 1)
            elif k == 4:
                value = base + datetime.timedelta(days=19000 + r % 3650)
            else:
                value = ((r + c) % 3 == 1) if (r + c) % 3 != 0 else None
            cell = WriteOnlyCell(ws, value)
            font, fill, border, align = styles[(r + c) % len(styles)]
            cell.font, cell.fill, cell.border, cell.alignment = font, fill, border, align
            row.append(cell)
        ws.append(row)
    wb.save(path)
    total = time.monotonic() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"openpyxl total_s={total:.2f} peak_rss_mb={peak:.0f} size_mb={os.path.getsize(path) / 1048576:.1f}")


if __name__ == "__main__":
    main()
