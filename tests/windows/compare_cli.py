#!/usr/bin/env python3
"""Runs tabvane-cli.exe under Wine and the Linux tabvane-cli on the same
inputs, from the same working folder with the same relative paths, and checks
that the two result workbooks hold the same parts, byte for byte.

Two things may differ, and only these: the footer line of the summary sheet
("Created by ... on DATE TIME. It took SECONDS second.") holds the clock, and
the shown input paths use the system's separator ("/" on Linux, "\\" on
Windows). The footer's date, time and duration are masked in both; in the
Linux parts every input path given with "/" is rewritten with "\\" before the
comparison, so a path cell that shows anything else fails. The zip entries
(names, order, methods, timestamps) must be equal too.

Also checks the Windows diagnostic log: in the Windows temporary folder,
CRLF line ends, and the run's input paths as they were passed (with "/").

usage: compare_cli.py LINUX_CLI WINDOWS_EXE WINE CORPUS EXAMPLES WORK
"""
import os
import re
import shutil
import subprocess
import sys
import zipfile

FOOTER = re.compile(
    rb"on \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\. It took [0-9:.]+ second\.")

# (name, left, right, extra options); paths are copied into the work folder
# under the names given, relative to it.
CORPUS_CASES = [
    ("merges", "poi/57893-many-merges.xlsx", "poi/51710.xlsx",
     ["-p", "Sheet1::Sheet1"]),
    ("richtext", "sheetjs/rich_text_stress.xlsx",
     "sheetjs/hyperlink_stress_test_2011.xlsx", ["-p", "Sheet1::Sheet1::0.50"]),
    ("shared", "poi/conditional_formatting_cell_is.xlsx",
     "poi/conditional_formatting_with_formula_on_second_sheet.xlsx", []),
    ("columns", "sheetjs/number_format_entities.xlsx",
     "sheetjs/formulae_test_simple.xlsx", ["-p", "Sheet1::Sheet1::1.00::A:C/B"]),
    ("threshold", "calamine/issue_174.xlsx", "calamine/issue_553.xlsx",
     ["-p", "Sheet1::Sheet1::0.80"]),
]

JAPANESE_FOLDER = "審査 資料"


def masked(data):
    return FOOTER.sub(b"on MASKED. It took MASKED second.", data)


def parts(path):
    with zipfile.ZipFile(path) as z:
        infos = [(i.filename, i.compress_type, i.date_time) for i in z.infolist()]
        return infos, {i.filename: z.read(i.filename) for i in z.infolist()}


def compare(case, linux_xlsx, windows_xlsx, shown_paths):
    """Problems found between the two results, as texts."""
    problems = []
    linux_infos, linux_parts = parts(linux_xlsx)
    windows_infos, windows_parts = parts(windows_xlsx)
    if linux_infos != windows_infos:
        problems.append(f"{case}: zip entries differ: {linux_infos} / {windows_infos}")
        return problems
    footers = 0
    for name, linux in linux_parts.items():
        windows = windows_parts[name]
        footers += len(FOOTER.findall(windows))
        expected = masked(linux)
        for path in shown_paths:
            expected = expected.replace(path.encode(), path.replace("/", "\\").encode())
        if expected != masked(windows):
            problems.append(f"{case}: {name} differs")
    if footers != 1:
        problems.append(f"{case}: {footers} footer lines found in the Windows result, not 1")
    return problems


def run(command, cwd, env=None):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=300)
    return result.returncode, result.stdout.decode("utf-8", "replace"), \
        result.stderr.decode("utf-8", "replace")


def wine_temp_log(prefix):
    for sub in ("Temp", os.path.join("AppData", "Local", "Temp")):
        users = os.path.join(prefix, "drive_c", "users")
        for user in sorted(os.listdir(users)) if os.path.isdir(users) else []:
            folder = os.path.join(users, user, sub)
            if os.path.isdir(folder):
                return os.path.join(folder, "tabvane.log")
    return None


def main():
    linux_cli, windows_exe, wine, corpus, examples, work = sys.argv[1:7]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wine_env = dict(os.environ, WINEDEBUG="-all")
    cases = [("examples", os.path.join(examples, "left.xlsx"),
              os.path.join(examples, "right.xlsx"), [], "left.xlsx", "right.xlsx")]
    for name, left, right, options in CORPUS_CASES:
        cases.append((name, os.path.join(corpus, left), os.path.join(corpus, right), options,
                      f"{name}_L.xlsx", f"{name}_R.xlsx"))
    # Inputs in a folder with a Japanese name and spaces: the shown paths
    # differ in their separator only.
    cases.append(("japanese", os.path.join(examples, "left.xlsx"),
                  os.path.join(examples, "right.xlsx"), [],
                  f"{JAPANESE_FOLDER}/左 ファイル.xlsx", f"{JAPANESE_FOLDER}/右 ファイル.xlsx"))

    log = wine_temp_log(wine_env["WINEPREFIX"])
    problems = []
    for case, left_src, right_src, options, left, right in cases:
        for source, name in ((left_src, left), (right_src, right)):
            os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
            shutil.copyfile(source, os.path.join(work, name))
        out_linux = f"{case}_linux.xlsx"
        out_windows = f"{JAPANESE_FOLDER}/{case}_結果.xlsx" if case == "japanese" \
            else f"{case}_windows.xlsx"
        if case == "japanese":
            if log and os.path.exists(log):
                os.remove(log)
            # An older result at -o, named with "/": the run replaces it.
            with open(os.path.join(work, out_windows), "wb") as f:
                f.write(b"an older result")
        code_l, out_l, err_l = run([linux_cli, "-o", out_linux, *options, left, right], work)
        code_w, out_w, err_w = run([wine, windows_exe, "-o", out_windows, *options, left, right],
                                   work, wine_env)
        print(f"{case}: linux exit {code_l}, windows exit {code_w}")
        if code_l != code_w or code_l == 2:
            problems.append(f"{case}: exit {code_l} / {code_w}\n{err_l}\n{err_w}")
            continue
        # The printed lines agree but for the saved path.
        strip = lambda text: [l.rstrip("\r") for l in text.splitlines() if not l.startswith("saved: ")]
        if strip(out_l) != strip(out_w):
            problems.append(f"{case}: printed lines differ:\n{out_l}\n{out_w}")
        saved = [l for l in out_w.splitlines() if l.startswith("saved: ")]
        if case == "japanese" and not (saved and saved[0].rstrip("\r").endswith(
                "\\" + JAPANESE_FOLDER + "\\japanese_結果.xlsx")):
            problems.append(f"{case}: saved path printed as {saved}")
        problems += compare(case, os.path.join(work, out_linux),
                            os.path.join(work, out_windows), [left, right])

    if log is None or not os.path.exists(log):
        problems.append(f"no diagnostic log in the Wine temporary folder ({log})")
    else:
        with open(log, "rb") as f:
            text = f.read()
        want = f"-, {JAPANESE_FOLDER}/左 ファイル.xlsx, {JAPANESE_FOLDER}/右 ファイル.xlsx\r\n"
        if want.encode() not in text:
            problems.append(f"the log lacks the run's line {want!r}: {text[:400]!r}")
        if text.count(b"\n") != text.count(b"\r\n"):
            problems.append("the log has line ends other than CRLF")
    for problem in problems:
        print("FAIL " + problem)
    print(f"{len(cases)} cases, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
