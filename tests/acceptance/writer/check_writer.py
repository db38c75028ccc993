#!/usr/bin/python3
"""Checks a workbook written by the acceptance sample with readers nobody here
wrote: xmllint against the SpreadsheetML schemas, openpyxl, LibreOffice, and
the package rules the schemas cannot see.

usage: check_writer.py {schemas|openpyxl|libreoffice|rules} WORKBOOK [SCHEMA_DIR]
"""
import csv
import datetime
import glob
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PKG_REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def expect_eq(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


# ---------------------------------------------------------------- schemas

def schema_for(name):
    if name == "[Content_Types].xml":
        return "opc/opc-contentTypes.xsd"
    if name.endswith(".rels"):
        return "opc/opc-relationships.xsd"
    if name == "docProps/app.xml":
        return "transitional/shared-documentPropertiesExtended.xsd"
    if name.startswith("xl/") and name.endswith(".xml"):
        return "transitional/sml.xsd"
    return None


def check_schemas(path, schema_dir):
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            data = z.read(name)
            if name == "docProps/core.xml":
                # Its schema imports Dublin Core schemas from the network: check
                # its shape instead.
                root = ET.fromstring(data)
                expect_eq(root.tag, "{http://schemas.openxmlformats.org/package/2006/metadata/core-properties}"
                          "coreProperties", "core.xml root")
                for child in root:
                    check(child.tag.startswith("{http://purl.org/dc/"), f"core.xml child {child.tag}")
                continue
            xsd = schema_for(name)
            check(xsd is not None, f"no schema for part {name}")
            if xsd is None:
                continue
            # The schemas type <t> as a plain string; applications need
            # xml:space="preserve" on it all the same.
            data = data.replace(b' xml:space="preserve"', b"")
            run = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", os.path.join(schema_dir, xsd), "-"],
                                 input=data, capture_output=True)
            check(run.returncode == 0, f"{name} does not validate against {xsd}: {run.stderr.decode()[-2000:]}")


# ---------------------------------------------------------------- rules

def part_dir(name):
    return name.rsplit("/", 1)[0] if "/" in name else ""


def resolve(base, target):
    return os.path.normpath(os.path.join(base, target)).replace("\\", "/")


def utf16_units(s):
    return len(s.encode("utf-16-le")) // 2


def col_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


def split_ref(ref):
    m = re.fullmatch(r"([A-Z]+)(\d+)", ref)
    return int(m.group(2)), col_number(m.group(1))


def check_rules(path):
    z = zipfile.ZipFile(path)
    names = [n for n in z.namelist() if not n.endswith("/")]
    parts = set(names)

    # Content types: every part has one; sheets, tables and the rest their own.
    types = ET.fromstring(z.read("[Content_Types].xml"))
    defaults = {d.get("Extension"): d.get("ContentType") for d in types.iter(CT + "Default")}
    overrides = {o.get("PartName"): o.get("ContentType") for o in types.iter(CT + "Override")}
    for name in names:
        if name == "[Content_Types].xml":
            continue
        ext = name.rsplit(".", 1)[-1]
        check("/" + name in overrides or ext in defaults, f"{name} has no content type")
        if name.startswith("xl/"):
            check("/" + name in overrides or name.endswith(".rels"), f"{name} has no override")
    for part in overrides:
        check(part[1:] in parts, f"content type for missing part {part}")

    # Relationships: every part is reached, every target exists, ids unique.
    targets = set()
    rels_of = {}
    for name in names:
        if not name.endswith(".rels"):
            continue
        source = name.replace("_rels/", "")[: -len(".rels")]
        base = part_dir(source)
        rels = {}
        for r in ET.fromstring(z.read(name)).iter(PKG_REL + "Relationship"):
            check(r.get("Id") not in rels, f"{name}: id {r.get('Id')} twice")
            rels[r.get("Id")] = r
            if r.get("TargetMode") == "External":
                continue
            t = resolve(base, r.get("Target"))
            targets.add(t)
            check(t in parts, f"{name}: target {t} missing")
        rels_of[source] = rels
    for name in names:
        if name != "[Content_Types].xml" and not name.endswith(".rels"):
            check(name in targets, f"{name} is not the target of any relationship")

    # Workbook: sheets, recalculation on opening.
    wb = ET.fromstring(z.read("xl/workbook.xml"))
    calc = wb.find(MAIN + "calcPr")
    check(calc is not None and calc.get("fullCalcOnLoad") == "1", "workbook lacks fullCalcOnLoad")
    sheet_titles = [s.get("name").lower() for s in wb.iter(MAIN + "sheet")]
    check(len(set(sheet_titles)) == len(sheet_titles), "sheet titles repeat")

    sst = [("".join(t.text or "" for t in si.iter(MAIN + "t")))
           for si in ET.fromstring(z.read("xl/sharedStrings.xml")).iter(MAIN + "si")]
    for s in sst:
        check(utf16_units(s) <= 32767, f"a text of {utf16_units(s)} characters")

    # A control character and a literal "_xHHHH_" decode to what was written.
    decoded = [re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), s) for s in sst]
    check("ctl\x01_x0041_<&>\"'" in decoded, "escaped text does not decode to what was written")

    styles = ET.fromstring(z.read("xl/styles.xml"))
    xf_count = len(list(styles.find(MAIN + "cellXfs")))

    # Styles: fills start with none and gray125; no table holds an element twice.
    fills = list(styles.find(MAIN + "fills"))
    expect_eq([f[0].get("patternType") for f in fills[:2]], ["none", "gray125"], "first two fills")
    for table in ("numFmts", "fonts", "fills", "borders", "cellXfs", "dxfs"):
        element = styles.find(MAIN + table)
        if element is None:
            continue
        seen = [ET.tostring(e) for e in element]
        check(len(seen) == len(set(seen)), f"styles.xml {table} holds an entry twice")
        expect_eq(element.get("count"), str(len(seen)), f"{table} count")
    for xf in styles.find(MAIN + "cellXfs"):
        check(int(xf.get("fontId")) < len(list(styles.find(MAIN + "fonts"))), "xf font out of range")
        check(int(xf.get("fillId")) < len(fills), "xf fill out of range")
        check(int(xf.get("borderId")) < len(list(styles.find(MAIN + "borders"))), "xf border out of range")
    custom = {int(n.get("numFmtId")) for n in styles.iter(MAIN + "numFmt")}
    for xf in styles.find(MAIN + "cellXfs"):
        n = int(xf.get("numFmtId"))
        check(n < 164 or n in custom, f"number format {n} undefined")

    table_ids, table_names = [], []
    for index, sheet_rel in enumerate(rels_of["xl/workbook.xml"].values()):
        if not sheet_rel.get("Type").endswith("/worksheet"):
            continue
        sheet_part = resolve("xl", sheet_rel.get("Target"))
        root = ET.fromstring(z.read(sheet_part))
        cells = {}
        last_row = 0
        for row in root.iter(MAIN + "row"):
            r = int(row.get("r"))
            check(r > last_row, f"{sheet_part}: row {r} out of order")
            last_row = r
            last_col = 0
            for c in row.iter(MAIN + "c"):
                rr, cc = split_ref(c.get("r"))
                check(rr == r and cc > last_col, f"{sheet_part}: cell {c.get('r')} out of order")
                last_col = cc
                check(int(c.get("s", "0")) < xf_count, f"{sheet_part}: {c.get('r')} style out of range")
                f = c.find(MAIN + "f")
                cached = c.find(MAIN + "v")
                if f is not None and cached is not None:
                    # A cached value has the type its text needs; a running
                    # number's is the ordinal of its row below the frame.
                    kind = c.get("t", "n")
                    check(kind in ("n", "str", "b", "e"), f"{sheet_part}: formula {c.get('r')} cached as {kind}")
                    if kind == "n":
                        check(re.fullmatch(r"-?\d+(\.\d+)?(e[-+]?\d+)?", cached.text or "") is not None,
                              f"{sheet_part}: formula {c.get('r')} caches {cached.text!r} as a number")
                    if f.text == "ROW() - 4":
                        check(cached.text == str(rr - 4), f"{sheet_part}: {c.get('r')} caches {cached.text!r}")
                v = c.find(MAIN + "v")
                if c.get("t") == "s" and v is not None:
                    cells[(rr, cc)] = sst[int(v.text)]
        sheet_rels = rels_of.get(sheet_part, {})
        for link in root.iter(MAIN + "hyperlink"):
            rid = link.get(REL + "id")
            if rid is not None:
                check(rid in sheet_rels and sheet_rels[rid].get("Type").endswith("/hyperlink")
                      and sheet_rels[rid].get("TargetMode") == "External", f"{sheet_part}: link {rid}")
        for part in root.iter(MAIN + "tablePart"):
            rel = sheet_rels.get(part.get(REL + "id"))
            check(rel is not None and rel.get("Type").endswith("/table"), f"{sheet_part}: table part relation")
            if rel is None:
                continue
            table = ET.fromstring(z.read(resolve(part_dir(sheet_part), rel.get("Target"))))
            table_ids.append(table.get("id"))
            table_names.append(table.get("name").lower())
            expect_eq(table.get("displayName"), table.get("name"), "table displayName")
            first, last = table.get("ref").split(":")
            (r1, c1), (r2, c2) = split_ref(first), split_ref(last)
            check(r2 > r1, f"table {table.get('name')} has no data row")
            expect_eq(table.find(MAIN + "autoFilter").get("ref"), table.get("ref"), "autoFilter range")
            columns = [c.get("name") for c in table.iter(MAIN + "tableColumn")]
            expect_eq(len(columns), c2 - c1 + 1, f"table {table.get('name')} column count")
            headers = [cells.get((r1, c)) for c in range(c1, c2 + 1)]
            expect_eq(headers, columns, f"table {table.get('name')} header cells")
            lowered = [c.lower() for c in columns]
            check(len(set(lowered)) == len(lowered), f"table {table.get('name')} column names repeat")
    check(len(table_ids) >= 3, "the sample has three tables")
    check(len(set(table_ids)) == len(table_ids), f"table ids repeat: {table_ids}")
    check(len(set(table_names)) == len(table_names), f"table names repeat: {table_names}")


# ---------------------------------------------------------------- openpyxl

def column(sheet, letters):
    """The column dimension that covers column `letters` (openpyxl keeps a
    run of equal columns under its first letter)."""
    n = col_number(letters)
    for dim in sheet.column_dimensions.values():
        if dim.min is not None and dim.min <= n <= dim.max:
            return dim
    return sheet.column_dimensions[letters]


def check_openpyxl(path):
    import openpyxl

    wb = openpyxl.load_workbook(path)
    expect_eq(wb.sheetnames, ["tabvane", "sh00", "sh02", "values"], "sheet order")
    expect_eq(wb.properties.creator, "tabvane", "creator")
    summary, sh00, values = wb["tabvane"], wb["sh00"], wb["values"]

    # Values of their own kinds.
    v = values
    expect_eq((v["A1"].value, v["A1"].data_type), ("=1+1", "s"), "a text beginning with =")
    expect_eq(v["B1"].value, -9007199254740993, "a whole number beyond 2^53")
    expect_eq(v["C1"].value, 0.1, "a double")
    expect_eq((v["D1"].value, v["E1"].value), (True, False), "truth values")
    expect_eq(v["F1"].value, "", "an empty text")
    expect_eq(v["G1"].value, " padded \t", "outer blanks")
    # openpyxl does not decode _xHHHH_ escapes; the rules check reads H1 itself.
    expect_eq(v["A2"].value, datetime.datetime(2024, 5, 1), "a date")
    expect_eq(v["A2"].number_format, "yyyy-mm-dd", "date format")
    expect_eq(v["B2"].value, datetime.datetime(2024, 5, 1, 9, 3, 7), "a date with time")
    expect_eq(v["C2"].value, datetime.time(9, 3, 7, 500000), "a time of day")
    expect_eq(v["D2"].value, datetime.timedelta(days=3, hours=1), "a duration")
    expect_eq(v["D2"].number_format, "[h]:mm:ss", "duration format")
    expect_eq(v["E2"].value, datetime.datetime(1900, 2, 28), "the day before the fictitious 1900-02-29")
    expect_eq(v["F2"].value, datetime.datetime(1900, 3, 1), "the day after it")
    expect_eq(v["G2"].value, datetime.datetime(1887, 11, 12), "a date before 1900 stays a date")
    expect_eq((v["H2"].value, v["H2"].number_format), (datetime.datetime(2024, 5, 1), "yyyy/m/d"),
              "a date keeps its own date format")
    expect_eq(len(v["A3"].value), 32767, "a long text is cut")

    # A copied format, whole.
    c = v["A4"]
    expect_eq((c.font.name, c.font.sz, c.font.i, c.font.u, c.font.color.rgb),
              ("Meiryo UI", 10.5, True, "double", "FF1F4E79"), "copied font")
    expect_eq((c.fill.fill_type, c.fill.fgColor.rgb), ("darkGrid", "FFFFC000"), "copied fill")
    expect_eq((c.border.bottom.style, c.border.bottom.color.rgb), ("double", "FFFF0000"), "copied border")
    expect_eq((c.border.diagonal.style, c.border.diagonalDown), ("dashed", True), "diagonal border")
    expect_eq(c.number_format, "#,##0.000;[Red]-#,##0.000", "copied number format")
    expect_eq((c.alignment.horizontal, c.alignment.vertical, c.alignment.wrap_text, c.alignment.indent,
               c.alignment.text_rotation), ("right", "center", True, 1, 45), "copied alignment")
    expect_eq((c.protection.locked, c.protection.hidden), (False, True), "copied protection")
    expect_eq(v["B4"].alignment.shrink_to_fit, True, "shrink to fit")
    expect_eq([s.color.rgb for s in v["C4"].fill.stop], ["FFFFFFFF", "FF4472C4"], "gradient stops")
    expect_eq(v["D4"].style_id, v["A4"].style_id, "the same format is one style")

    # Summary sheet: fonts, borders, widths, links, formulas, table.
    expect_eq((summary["A1"].font.b, summary["A1"].font.sz), (True, 22), "title font")
    j2 = summary["J2"]
    expect_eq((j2.border.left.style, j2.border.left.color), ("thin", None), "left side without colour")
    expect_eq((j2.border.right.style, j2.border.right.color.rgb), ("thin", "FF696969"), "thin coloured border")
    expect_eq((j2.alignment.horizontal, j2.alignment.vertical), ("center", "center"), "centred label")
    expect_eq([column(summary, k).width for k in "ABDEI"], [3, 3, 15, 15, 30], "summary widths")
    expect_eq(summary["H22"].value, "=COUNTIF('sh00'!F:F, \"x\")", "COUNTIF formula")
    expect_eq(summary["H22"].data_type, "f", "formula cell")
    expect_eq(summary["J22"].value,
              "=IF(SUMPRODUCT(('sh00'!F:F=\"x\")*('sh00'!D:D<>\"\"))=H22, \"OK\", \"NG\")", "SUMPRODUCT formula")
    expect_eq((summary["C22"].hyperlink.location, summary["C22"].style), ("'sh00'!A1", "Hyperlink"),
              "link to a detail sheet")
    expect_eq((summary["B36"].hyperlink.target, summary["B36"].style),
              ("https://tabvane.example.org/?from=result&v=1.02", "Hyperlink"), "footer link")
    expect_eq((summary["B36"].font.u, summary["B36"].font.color.rgb), ("single", "FF0563C1"), "Hyperlink look")
    t = summary.tables["t_table5"]
    expect_eq((t.ref, t.tableStyleInfo.name), ("C21:K23", "s_table6"), "summary table")

    # Detail sheet: frame, table, conditional formats, panes, hidden columns.
    expect_eq(sh00.freeze_panes, "N5", "frozen panes")
    expect_eq([column(sh00, k).hidden for k in ["B", "C", "H", "I", "M", "D", "N"]],
              [True, True, True, True, True, False, False], "hidden columns")
    expect_eq([column(sh00, k).width for k in ["A", "F", "G", "N", "R", "V", "Z"]],
              [5, 3, 15, 5, 5, 5, 5], "detail widths")
    expect_eq(sh00.row_dimensions[2].height, 2, "grey band height")
    a3 = sh00["A3"]
    expect_eq((a3.style, a3.font.sz, a3.font.b, a3.font.u, a3.hyperlink.location),
              ("Hyperlink", 18, False, None, "'tabvane'!A1"), "link cell with the style's font replaced")
    r1 = sh00["R1"]
    expect_eq((r1.style, r1.hyperlink.target), ("Hyperlink", "https://tabvane.example.org/"), "information cell")
    expect_eq((sh00["O4"].font.color.rgb, sh00["O4"].fill.fgColor.rgb), ("FFC0C0C0", "FFC0C0C0"), "label row")
    expect_eq((sh00["A5"].value, sh00["A5"].alignment.horizontal, sh00["A5"].alignment.vertical),
              ("=ROW() - 4", "left", "top"), "running number")
    w6 = sh00["W6"]
    expect_eq((w6.value, w6.fill.fgColor.rgb, w6.fill.bgColor.rgb, w6.font.b, w6.font.sz),
              ("103\n \u21d2 \n104", "FFB09EB9", "FFB09EB9", True, None), "changed merged cell")
    t = sh00.tables["t_table1"]
    expect_eq((t.displayName, t.ref), ("t_table1", "A4:Y12"), "detail table")
    expect_eq((t.tableStyleInfo.name, t.tableStyleInfo.showFirstColumn, t.tableStyleInfo.showLastColumn,
               t.tableStyleInfo.showRowStripes, t.tableStyleInfo.showColumnStripes),
              ("s_table2", False, False, True, True), "table style information")
    expect_eq([c.name for c in t.tableColumns], [f"label{k}" for k in range(1, 26)], "table column names")
    rules = {}
    for rng in sh00.conditional_formatting:
        for rule in rng.rules:
            rules[str(rng.sqref)] = rule
    expect_eq(sorted(rules), ["O5:Q12", "S5:U12"], "conditional format ranges")
    for sqref, formula in (("O5:Q12", "S5"), ("S5:U12", "O5")):
        rule = rules.get(sqref)
        if rule is None:
            continue
        expect_eq((rule.type, rule.operator, rule.formula, rule.stopIfTrue), ("cellIs", "notEqual", [formula], True),
                  f"rule on {sqref}")
        expect_eq((rule.dxf.fill.fgColor.rgb, rule.dxf.fill.bgColor.rgb, rule.dxf.font.b),
                  ("FFB09EB9", "FFB09EB9", True), f"rule format on {sqref}")


# ---------------------------------------------------------------- LibreOffice

def check_libreoffice(path):
    with tempfile.TemporaryDirectory(prefix="tabvane_lo_") as tmp:
        profile = "file://" + os.path.join(tmp, "profile")
        # Every sheet to its own CSV file (UTF-8, comma, quoted texts), values as shown.
        options = "44,34,76,1,,0,false,true,true,false,false,-1"
        run = subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to",
                              f"csv:Text - txt - csv (StarCalc):{options}", "--outdir", tmp, path],
                             capture_output=True, timeout=300)
        check(run.returncode == 0, f"soffice failed: {run.stderr.decode()[-2000:]}")
        sheets = {}
        for f in glob.glob(os.path.join(tmp, "*.csv")):
            title = os.path.basename(f)[: -len(".csv")].split("-", 1)[1]
            with open(f, encoding="utf-8", newline="") as fh:
                sheets[title] = list(csv.reader(fh))
        expect_eq(sorted(sheets), ["sh00", "sh02", "tabvane", "values"], "sheets LibreOffice wrote")
        if failures:
            return

        def cell(sheet, ref):
            r, c = split_ref(ref)
            rows = sheets[sheet]
            return rows[r - 1][c - 1] if r <= len(rows) and c <= len(rows[r - 1]) else ""

        # sh00 flags rows 6, 8, 9 and 11; D is filled in three of them, E in all four.
        expect_eq([cell("tabvane", f"{c}22") for c in "GHJK"], ["あり", "4", "NG", "OK"], "sh00 summary row")
        expect_eq([cell("tabvane", f"{c}23") for c in "GHJK"], ["なし", "0", "OK", "OK"], "sh02 summary row")
        expect_eq([cell("sh00", f"A{r}") for r in range(5, 13)], [str(k) for k in range(1, 9)], "ROW() - 4")
        expect_eq(cell("values", "A1"), "=1+1", "a text beginning with = stays a text")
        expect_eq(cell("values", "H1"), "ctl\x01_x0041_<&>\"'", "control character and escape-like text")
        expect_eq(cell("values", "A2"), "2024-05-01", "a date")
        expect_eq(cell("values", "B2"), "2024-05-01 09:03:07", "a date with time")
        expect_eq(cell("values", "D2"), "73:00:00", "a duration")
        expect_eq(cell("values", "F2"), "1900-03-01", "the first date after the fictitious leap day")
        expect_eq(cell("values", "H2"), "2024/5/1", "the cell's own date format")


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "schemas":
        check_schemas(path, sys.argv[3])
    elif mode == "rules":
        check_rules(path)
    elif mode == "openpyxl":
        check_openpyxl(path)
    elif mode == "libreoffice":
        check_libreoffice(path)
    else:
        sys.exit(f"unknown check {mode}")
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print(f"{mode}: all checks passed")


if __name__ == "__main__":
    main()
