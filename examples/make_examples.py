#!/usr/bin/python3
"""Makes the example workbooks examples/left.xlsx and examples/right.xlsx.

The right workbook is the left one after a round of edits: rows inserted,
deleted and changed, a cell format changed, a date moved, Japanese text
reworded. Run with Debian's python (it has openpyxl): /usr/bin/python3.
"""
import datetime
import os
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = datetime.datetime(2024, 5, 1, 9, 0, 0)

HEADER = ["コード", "品名", "単価", "数量", "入荷日", "備考"]
PRODUCTS = [
    ["A-001", "りんご", 120, 30, datetime.date(2024, 4, 1), "青森産"],
    ["A-002", "みかん", 80, 50, datetime.date(2024, 4, 2), "愛媛産"],
    ["A-003", "ぶどう", 450, 12, datetime.date(2024, 4, 3), ""],
    ["A-004", "もも", 300, 8, datetime.date(2024, 4, 5), "山梨産"],
    ["A-005", "なし", 200, 20, datetime.date(2024, 4, 8), "鳥取産"],
    ["A-006", "いちご", 600, 15, datetime.date(2024, 4, 9), "栃木産"],
    ["A-007", "メロン", 1500, 4, datetime.date(2024, 4, 10), "贈答用"],
    ["A-008", "すいか", 1200, 6, datetime.date(2024, 4, 12), None],
    ["A-009", "レモン", 90, 40, datetime.date(2024, 4, 15), "広島産"],
    ["A-010", "バナナ", 150, 60, datetime.date(2024, 4, 16), "輸入品"],
]

MINUTES_LEFT = [
    ["日付", "議題", "決定事項"],
    ["4/1", "新商品の価格", "りんごの単価を120円に据え置く"],
    ["4/8", "仕入れ先の見直し", "みかんの仕入れ先を愛媛の農家に一本化する"],
    ["4/15", "店頭の配置", "季節の果物を入口の近くに並べる"],
    ["4/22", "在庫の管理", "毎週月曜日に棚卸しをする"],
]
MINUTES_RIGHT = [
    ["日付", "議題", "決定事項"],
    ["4/1", "新商品の価格", "りんごの単価を130円に上げる"],
    ["4/8", "仕入れ先の見直し", "みかんの仕入れ先を愛媛の農家に一本化する"],
    ["4/15", "店頭の配置", "季節の果物を入口のすぐ近くに並べる"],
    ["4/19", "販促", "週末にいちごの試食会を開く"],
    ["4/22", "在庫の管理", "毎週月曜日と木曜日に棚卸しをする"],
]

SETTINGS_LEFT = [
    ["key", "value", "comment"],
    ["currency", "JPY", "prices in yen"],
    ["tax_rate", 0.1, "standard rate"],
    ["open", datetime.time(9, 0), "opening time"],
    ["close", datetime.time(19, 0), "closing time"],
]
SETTINGS_RIGHT = [
    ["key", "value", "comment"],
    ["currency", "JPY", "all prices in yen"],
    ["tax_rate", 0.08, "reduced rate for food"],
    ["open", datetime.time(9, 0), "opening time"],
    ["close", datetime.time(20, 0), "closing time (summer)"],
]

HEAD_FONT = Font(bold=True, color="FFFFFF")
HEAD_FILL = PatternFill("solid", fgColor="4F81BD", bgColor="4F81BD")
THIN = Side(style="thin", color="808080")
BOX = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)


def product_sheet(wb, rows, title="商品一覧"):
    ws = wb.create_sheet(title)
    ws.append(HEADER)
    for cell in ws[1]:
        cell.font = HEAD_FONT
        cell.fill = HEAD_FILL
        cell.alignment = Alignment(horizontal="center")
        cell.border = BOX
    for row in rows:
        ws.append(row)
        r = ws.max_row
        ws.cell(r, 3).number_format = "#,##0"
        ws.cell(r, 5).number_format = "yyyy/mm/dd"
        for c in range(1, 7):
            ws.cell(r, c).border = BOX
    for col, width in zip("ABCDEF", [9, 12, 9, 9, 12, 14]):
        ws.column_dimensions[col].width = width
    return ws


def plain_sheet(wb, title, rows, widths):
    ws = wb.create_sheet(title)
    for row in rows:
        ws.append(row)
    for cell in ws[1]:
        cell.font = Font(bold=True)
    for col, width in widths.items():
        ws.column_dimensions[col].width = width
    return ws


def left_workbook():
    wb = Workbook()
    wb.remove(wb.active)
    product_sheet(wb, PRODUCTS)
    plain_sheet(wb, "議事録", MINUTES_LEFT, {"A": 8, "B": 18, "C": 44})
    ws = plain_sheet(wb, "Config", SETTINGS_LEFT, {"A": 12, "B": 10, "C": 24})
    ws["B4"].number_format = "hh:mm"
    ws["B5"].number_format = "hh:mm"
    return wb


def right_workbook():
    rows = [list(r) for r in PRODUCTS]
    by_code = {row[0]: row for row in rows}
    by_code["A-002"][2] = 85                                    # price changed
    by_code["A-006"][4] = datetime.date(2024, 4, 11)            # arrival date moved
    by_code["A-007"][5] = "贈答用（化粧箱入り）"                  # remark reworded
    rows.remove(by_code["A-004"])                               # deleted
    rows.insert(rows.index(by_code["A-008"]),                   # inserted
                ["A-011", "キウイ", 70, 80, datetime.date(2024, 4, 11), "NZ産"])
    rows.append(["A-012", "マンゴー", 900, 10, datetime.date(2024, 4, 20), "宮崎産"])
    wb = Workbook()
    wb.remove(wb.active)
    ws = product_sheet(wb, rows)
    ws["C3"].font = Font(bold=True, color="C00000")  # the changed price, in red
    plain_sheet(wb, "議事録", MINUTES_RIGHT, {"A": 8, "B": 18, "C": 44})
    ws = plain_sheet(wb, "Config", SETTINGS_RIGHT, {"A": 12, "B": 10, "C": 24})
    ws["B4"].number_format = "hh:mm"
    ws["B5"].number_format = "hh:mm"
    return wb


def save(wb, name):
    wb.properties.creator = "tabvane examples"
    wb.properties.created = STAMP
    wb.properties.modified = STAMP
    path = os.path.join(HERE, name)
    wb.save(path)
    print(path)


def main():
    save(left_workbook(), "left.xlsx")
    save(right_workbook(), "right.xlsx")
    return 0


if __name__ == "__main__":
    sys.exit(main())
