"""Runs tabvane-cli on hostile inputs under a memory ceiling and a time budget.

Each test_*.py beside this file builds its inputs (small files, or large ones
generated on the fly into a temporary folder), runs the program through
`run` and checks the exit status, the message and what is left on disk.
The ceilings are limits of the child process, not timed assertions: its
address space (RLIMIT_AS) and its CPU time (RLIMIT_CPU, `seconds` of all its
threads together), so a run that needs more fails as the program would on a
smaller machine, and a busy machine, which stretches the wall time, does not
fail it. A child that hangs without spending CPU (waiting on something) is
killed after `wall_seconds(seconds)` of wall time, a margin that a machine
ten times oversubscribed still keeps.

usage of a case file: test_X.py --cli PATH
"""
import argparse
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

FAILURES = []
CLI = None


def setup(description):
    """Parses --cli and returns the parsed arguments."""
    global CLI
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--only", default=None, help="run only cases whose name contains this")
    args = parser.parse_args()
    CLI = args.cli
    return args


class Result:
    def __init__(self, rc, out, err, seconds, killed, cpu=0.0):
        self.rc, self.out, self.err, self.seconds, self.killed = rc, out, err, seconds, killed
        self.cpu = cpu

    def __repr__(self):
        return "rc=%r killed=%r %.1fs (CPU %.1fs)\nstdout: %s\nstderr: %s" % (
            self.rc, self.killed, self.seconds, self.cpu, self.out[-2000:], self.err[-2000:])


def wall_seconds(cpu_seconds):
    """The wall-time backstop for a child allowed `cpu_seconds` of CPU: only a
    child that waits on something (no CPU spent) meets it."""
    return 300 + 10 * cpu_seconds


def child_limits(cpu_seconds, memory_mb=None):
    """A preexec_fn for subprocess: no core files, RLIMIT_CPU of `cpu_seconds`
    (SIGXCPU, then SIGKILL a few seconds later should it be caught) and, when
    given, RLIMIT_AS of `memory_mb`."""
    def limits():
        if memory_mb is not None:
            limit = memory_mb * 1024 * 1024
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        resource.setrlimit(resource.RLIMIT_CPU, (cpu_seconds, cpu_seconds + 5))
    return limits


def over_cpu_budget(returncode):
    """Whether a child under child_limits was ended by its CPU limit."""
    return returncode in (-signal.SIGXCPU, -signal.SIGKILL)


def run(args, cwd=None, memory_mb=1024, seconds=60, env=None, stdin=None, program=None):
    """Runs the program (tabvane-cli unless given) with RLIMIT_AS of
    `memory_mb` and RLIMIT_CPU of `seconds`; a child still running after
    wall_seconds(seconds) is killed. Either counts as killed."""
    started = time.monotonic()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.Popen([program or CLI] + list(args), cwd=cwd, env=env,
                            stdin=stdin if stdin is not None else subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=child_limits(seconds, memory_mb))
    killed = False
    try:
        out, err = proc.communicate(timeout=wall_seconds(seconds))
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        killed = True
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    killed = killed or over_cpu_budget(proc.returncode)
    return Result(proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                  time.monotonic() - started, killed, cpu)


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)
    return condition


def expect(result, rc, message_part=None, what=""):
    """The run ended by itself with exit status `rc` and, when given, a
    one-line error on stderr that contains `message_part`."""
    check(not result.killed, "%s: killed (over its CPU budget, or still running at the wall-time\n"
          "backstop)\n%r" % (what, result))
    check(result.rc == rc, "%s: exit status %r, want %r\n%r" % (what, result.rc, rc, result))
    if message_part is not None:
        check(message_part in result.err, "%s: stderr lacks %r\n%r" % (what, message_part, result))


def write_zip(path, parts, compression=zipfile.ZIP_DEFLATED):
    """Writes a package from {name: bytes or str}."""
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, data in parts.items():
            z.writestr(name, data.encode("utf-8") if isinstance(data, str) else data)


def minimal_parts(sheet_xml, sheets=(("Sheet1", "worksheets/sheet1.xml"),), styles_xml=None,
                  shared_strings_xml=None, extra=None):
    """The parts of a small workbook around the given sheet XML (the first
    sheet's part; further sheets listed in `sheets` point at their own parts,
    which `extra` may supply)."""
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    sheet_entries = "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (t, i + 1, i + 1)
                            for i, (t, _) in enumerate(sheets))
    sheet_rels = "".join('<Relationship Id="rId%d" Type="%s/worksheet" Target="%s"/>' % (i + 1, rel, p)
                         for i, (_, p) in enumerate(sheets))
    n = len(sheets)
    sheet_rels += '<Relationship Id="rId%d" Type="%s/styles" Target="styles.xml"/>' % (n + 1, rel)
    if shared_strings_xml is not None:
        sheet_rels += '<Relationship Id="rId%d" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % (n + 2, rel)
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/></Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % rel,
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8"?><workbook %s %s><sheets>%s</sheets></workbook>' % (ns, rns, sheet_entries),
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % sheet_rels,
        "xl/styles.xml": styles_xml if styles_xml is not None else
            '<?xml version="1.0" encoding="UTF-8"?><styleSheet %s><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
            '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
            '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
            '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
            '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>' % ns,
        "xl/" + sheets[0][1]: sheet_xml,
    }
    if shared_strings_xml is not None:
        parts["xl/sharedStrings.xml"] = shared_strings_xml
    if extra:
        parts.update(extra)
    return parts


def sheet_xml(rows_xml, before="", after=""):
    """A worksheet part: `before` sheetData (cols, sheetFormatPr), the rows, `after`."""
    return ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            '%s<sheetData>%s</sheetData>%s</worksheet>' % (before, rows_xml, after))


def plain_workbook(path, rows=(("k", "v"), ("1", "a"))):
    """A small valid workbook with inline-string rows on sheet "Sheet1"."""
    body = ""
    for r, row in enumerate(rows, 1):
        cells = "".join('<c r="%s%d" t="inlineStr"><is><t>%s</t></is></c>' % (chr(65 + c), r, v)
                        for c, v in enumerate(row))
        body += '<row r="%d">%s</row>' % (r, cells)
    write_zip(path, minimal_parts(sheet_xml(body)))


def tempdir():
    return tempfile.TemporaryDirectory(prefix="tabvane-hostile-")


def cases(module_globals, args):
    """Runs every function named case_* of the calling module (optionally
    filtered by --only); exits 1 when any check failed."""
    names = sorted(n for n in module_globals if n.startswith("case_"))
    passed = failed = 0
    for name in names:
        if args.only and args.only not in name:
            continue
        before = len(FAILURES)
        module_globals[name]()
        ok = len(FAILURES) == before
        passed += ok
        failed += not ok
        print("%s %s" % ("ok  " if ok else "FAIL", name), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed or passed == 0 else 0)
