#!/usr/bin/python3
"""Where tabvane-cli writes: the -o checks (inputs, special files, links,
long names, permissions), the default name that never replaces a file, the
temporary file on SIGINT, SIGTERM and SIGHUP, and the diagnostic log in the
temporary directory (FIFOs, links, huge files, control characters,
concurrent runs)."""
import os
import signal
import stat
import subprocess
import sys
import time
import zipfile

import harness as h


def pair(d, right_rows=(("k", "v"), ("1", "b"))):
    left, right = os.path.join(d, "L.xlsx"), os.path.join(d, "R.xlsx")
    h.plain_workbook(left)
    h.plain_workbook(right, rows=right_rows)
    return left, right


def env_with_tmp(tmp):
    env = dict(os.environ)
    env["TMPDIR"] = tmp
    return env


def read(path):
    with open(path, "rb") as f:
        return f.read()


def is_workbook(path):
    try:
        with zipfile.ZipFile(path) as z:
            return "xl/workbook.xml" in z.namelist()
    except (OSError, zipfile.BadZipFile):
        return False


def leftovers(d, known):
    return sorted(set(os.listdir(d)) - set(known))


def case_output_that_is_an_input_is_refused():
    with h.tempdir() as d:
        left, right = pair(d)
        os.mkdir(os.path.join(d, "sub"))
        os.symlink("R.xlsx", os.path.join(d, "link.xlsx"))
        os.link(left, os.path.join(d, "hard.xlsx"))
        before = read(right), read(left)
        for named in ("R.xlsx", "sub/../R.xlsx", "link.xlsx", "./L.xlsx", "hard.xlsx"):
            r = h.run(["-o", named, "L.xlsx", "R.xlsx"], cwd=d, env=env_with_tmp(d))
            h.expect(r, 2, "is the input workbook", what="-o " + named)
            h.check(r.err.count("\n") == 1, "-o %s: one line on stderr\n%r" % (named, r))
        h.check((read(right), read(left)) == before, "inputs unchanged")


def case_special_files_are_refused():
    # No real device is named here: a build with this fault would replace it.
    # The check is by file type, so a FIFO stands for every non-regular kind.
    with h.tempdir() as d:
        left, right = pair(d)
        fifo = os.path.join(d, "fifo.xlsx")
        os.mkfifo(fifo)
        os.symlink("fifo.xlsx", os.path.join(d, "to_fifo.xlsx"))
        os.mkdir(os.path.join(d, "folder.xlsx"))
        os.symlink("absent.xlsx", os.path.join(d, "dangling.xlsx"))
        for named, part in (("fifo.xlsx", "not a regular file"), ("to_fifo.xlsx", "not a regular file"),
                            ("folder.xlsx", "not a regular file"),
                            ("dangling.xlsx", "points to no file")):
            r = h.run(["-o", named, left, right], cwd=d, env=env_with_tmp(d), seconds=20)
            h.expect(r, 2, part, what="-o " + named)
        h.check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO is still a FIFO")
        h.check(os.path.islink(os.path.join(d, "to_fifo.xlsx")), "the link is still a link")
        h.check(not os.path.exists(os.path.join(d, "absent.xlsx")), "nothing created behind the link")


def case_default_name_never_replaces_a_file():
    with h.tempdir() as d:
        left, right = pair(d)
        # Files under every default name of the next two minutes (a busy
        # machine may be slow to start the runs): each run must take a
        # numbered name and leave them alone.
        now = time.time()
        taken = [time.strftime("%y%m%d%H%M%S", time.localtime(now + k)) + "_tabvane_result.xlsx"
                 for k in range(0, 120)]
        for name in taken:
            with open(os.path.join(d, name), "w") as f:
                f.write("earlier result")
        procs = [subprocess.Popen([h.CLI, "L.xlsx", "R.xlsx"], cwd=d, env=env_with_tmp(d),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=h.child_limits(60)) for _ in range(3)]
        saved = []
        for p in procs:
            out, err = p.communicate(timeout=h.wall_seconds(60))
            h.check(p.returncode == 1, "default run: rc %r %r" % (p.returncode, err))
            lines = [l for l in out.decode().splitlines() if l.startswith("saved: ")]
            saved += [l[len("saved: "):] for l in lines]
        h.check(len(set(saved)) == 3, "three distinct result names: %r" % saved)
        for path in saved:
            h.check(" (" in os.path.basename(path) and is_workbook(path), "numbered result %s" % path)
        for name in taken:
            h.check(read(os.path.join(d, name)) == b"earlier result", "kept " + name)


def case_long_names_permissions_and_links():
    with h.tempdir() as d:
        left, right = pair(d)
        for length in (235, 250, 255):
            name = "n" * (length - 5) + ".xlsx"
            r = h.run(["-q", "-o", name, left, right], cwd=d, env=env_with_tmp(d))
            h.expect(r, 1, what="%d-byte name" % length)
            h.check(is_workbook(os.path.join(d, name)), "%d-byte name saved" % length)
        # An earlier result with 0640 and a second hard link; -o through a link.
        real = os.path.join(d, "real.xlsx")
        with open(real, "w") as f:
            f.write("old")
        os.chmod(real, 0o640)
        os.link(real, os.path.join(d, "other_link.xlsx"))
        os.symlink("real.xlsx", os.path.join(d, "via.xlsx"))
        r = h.run(["-q", "-o", "via.xlsx", left, right], cwd=d, env=env_with_tmp(d))
        h.expect(r, 1, what="-o through a link")
        h.check(os.path.islink(os.path.join(d, "via.xlsx")), "the link stays a link")
        h.check(is_workbook(real), "the link's target has the result")
        h.check(stat.S_IMODE(os.stat(real).st_mode) == 0o640, "permission bits kept")
        h.check(read(os.path.join(d, "other_link.xlsx")) == b"old", "another hard link keeps the old file")
        tmp = [n for n in os.listdir(d) if n.startswith(".tabvane-")]
        h.check(not tmp, "no temporary file left: %r" % tmp)


def big_workbook(path, rows, seed):
    body = "".join('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><v>%d</v></c>'
                   '<c r="C%d"><v>%d</v></c><c r="D%d"><v>%d</v></c></row>'
                   % (r, r, r, r, r * 7 % 1000, r, (r * seed) % 97, r, r % 13)
                   for r in range(1, rows + 1))
    h.write_zip(path, h.minimal_parts(h.sheet_xml(body)))


def case_signal_during_save_leaves_no_temporary_file():
    with h.tempdir() as d:
        left, right = os.path.join(d, "L.xlsx"), os.path.join(d, "R.xlsx")
        big_workbook(left, 100000, 3)
        big_workbook(right, 100000, 5)
        out_dir = os.path.join(d, "out")
        os.mkdir(out_dir)
        result = os.path.join(out_dir, "result.xlsx")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with open(result, "wb") as f:
                f.write(b"the previous result")
            p = subprocess.Popen([h.CLI, "-q", "-o", result, left, right], env=env_with_tmp(d),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 preexec_fn=h.child_limits(60))
            # The save has begun once a new file appears beside the result.
            deadline = time.monotonic() + h.wall_seconds(60)
            seen = []
            while p.poll() is None and time.monotonic() < deadline and not seen:
                seen = leftovers(out_dir, ["result.xlsx"])
                time.sleep(0.005)
            if not h.check(seen and p.poll() is None, "%s: the save was seen under way" % sig.name):
                p.kill()
                p.wait()
                continue
            time.sleep(0.05)
            p.send_signal(sig)
            p.communicate(timeout=h.wall_seconds(60))
            h.check(p.returncode == -sig, "%s: ended by the signal, rc %r" % (sig.name, p.returncode))
            h.check(leftovers(out_dir, ["result.xlsx"]) == [],
                    "%s: no temporary file left: %r" % (sig.name, leftovers(out_dir, ["result.xlsx"])))
            now = read(result)
            h.check(now == b"the previous result" or is_workbook(result),
                    "%s: the result is the old one or a whole new one" % sig.name)


def case_log_fifo_link_and_huge_files():
    with h.tempdir() as d:
        left, right = pair(d)
        log = os.path.join(d, "tabvane.log")
        # A FIFO: the run neither waits for a reader nor writes into it.
        os.mkfifo(log)
        r = h.run(["-q", "-o", "out.xlsx", left, right], cwd=d, env=env_with_tmp(d), seconds=20)
        h.expect(r, 1, what="FIFO log")
        h.check(stat.S_ISFIFO(os.lstat(log).st_mode), "the FIFO stays")
        os.remove(log)
        # A link to a file: not followed.
        victim = os.path.join(d, "victim.txt")
        with open(victim, "w") as f:
            f.write("mine\n")
        os.symlink(victim, log)
        r = h.run(["-q", "-o", "out.xlsx", left, right], cwd=d, env=env_with_tmp(d), seconds=20)
        h.expect(r, 1, what="linked log")
        h.check(read(victim) == b"mine\n", "the link's target is untouched")
        os.remove(log)
        # A hard link to a file of the same user (a shell start-up file): a
        # sheet title written into it would run at the next login.
        os.link(victim, log)
        r = h.run(["-q", "-o", "out.xlsx", left, right], cwd=d, env=env_with_tmp(d), seconds=20)
        h.expect(r, 1, what="hard-linked log")
        h.check(read(victim) == b"mine\n", "the other link's file is untouched")
        h.check(not os.path.exists(os.path.join(d, "tabvane_old.log")), "nor rotated away")
        os.remove(log)
        # A link to /dev/zero and a 20 GB sparse file: never read whole.
        os.symlink("/dev/zero", log)
        r = h.run(["-q", "-o", "out.xlsx", left, right], cwd=d, env=env_with_tmp(d),
                  memory_mb=512, seconds=20)
        h.expect(r, 1, what="log linked to /dev/zero")
        os.remove(log)
        with open(log, "wb") as f:
            f.truncate(20 << 30)
        r = h.run(["-q", "-o", "out.xlsx", left, right], cwd=d, env=env_with_tmp(d),
                  memory_mb=512, seconds=20)
        h.expect(r, 1, what="20 GB sparse log")
        older = os.path.join(d, "tabvane_old.log")
        h.check(os.path.exists(older) and os.path.getsize(older) >= 20 << 30,
                "the huge file was rotated away")
        h.check(os.path.exists(log) and os.path.getsize(log) < 4096, "a fresh log was started")


def case_shared_temporary_directory_sends_the_log_to_the_cache_folder():
    with h.tempdir() as d:
        left, right = pair(d)
        shared = os.path.join(d, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        env = env_with_tmp(shared)
        env["XDG_CACHE_HOME"] = os.path.join(d, "cache")
        r = h.run(["-q", "-o", "out.xlsx", left, right], cwd=d, env=env, seconds=20)
        h.expect(r, 1, what="shared temporary directory")
        h.check(os.listdir(shared) == [], "nothing in the shared folder: %r" % os.listdir(shared))
        log = os.path.join(d, "cache", "tabvane", "tabvane.log")
        h.check(os.path.isfile(log) and "out.xlsx に保存しました" in read(log).decode(),
                "the log is in the cache folder")
        h.check(stat.S_IMODE(os.stat(log).st_mode) == 0o600, "the log is its owner's only")
        h.check(stat.S_IMODE(os.stat(os.path.dirname(log)).st_mode) == 0o700,
                "so is the folder made for it")


def case_control_characters_in_titles_are_escaped():
    with h.tempdir() as d:
        left, right = os.path.join(d, "L.xlsx"), os.path.join(d, "R.xlsx")
        title = "a&#10;26/01/01 00:00:00, 0001, -, forged&#13;b&#9;c"
        for path, v in ((left, "x"), (right, "y")):
            h.write_zip(path, h.minimal_parts(
                h.sheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>%s</t></is></c></row>' % v),
                sheets=((title, "worksheets/sheet1.xml"),)))
        r = h.run(["-o", "out.xlsx", left, right], cwd=d, env=env_with_tmp(d))
        h.expect(r, 1, what="control characters in a title")
        expected = "a\\n26/01/01 00:00:00, 0001, -, forged\\rb\\tc"
        h.check(expected in r.out, "stdout shows the escaped title\n%r" % r)
        h.check(not any(c in r.out.replace("\n", "") for c in "\r\t\x1b"), "no raw control characters")
        h.check(r.out.count("\n") == 2, "two lines on stdout\n%r" % r)
        log = read(os.path.join(d, "tabvane.log")).decode()
        lines = log.splitlines()
        h.check(not any(l.startswith("26/01/01 00:00:00, 0001") for l in lines), "no forged line")
        h.check(sum(expected in l for l in lines) == 3, "the title, escaped, in three lines\n" + log)
        h.check("\r" not in log and "\t" not in log, "no raw control characters in the log")


def case_concurrent_runs_keep_every_log_line():
    # Each run logs five lines: its first sets the log up (996 lines), its
    # fifth (the save, after the comparison) crosses 1000 and rotates. The
    # runs overlap, so many of them want to rotate the same file.
    with h.tempdir() as d:
        left, right = os.path.join(d, "L.xlsx"), os.path.join(d, "R.xlsx")
        big_workbook(left, 8000, 3)
        big_workbook(right, 8000, 5)
        log = os.path.join(d, "tabvane.log")
        with open(log, "w") as f:
            for k in range(996):
                f.write("old line %d\n" % k)
        runs = 40
        procs = [subprocess.Popen([h.CLI, "-q", "-o", "out%d.xlsx" % k, left, right], cwd=d,
                                  env=env_with_tmp(d), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, preexec_fn=h.child_limits(60))
                 for k in range(runs)]
        for p in procs:
            p.wait(timeout=h.wall_seconds(60))
            h.check(not h.over_cpu_budget(p.returncode), "a run over its CPU budget")
        text = ""
        for name in ("tabvane_old.log", "tabvane.log"):
            path = os.path.join(d, name)
            if os.path.exists(path):
                text += read(path).decode()
        lines = text.splitlines()
        saves = sum(1 for l in lines if l.endswith(".xlsx に保存しました"))
        h.check(saves == runs, "every run's save line kept: %d of %d" % (saves, runs))
        h.check(len(lines) == 996 + 5 * runs, "%d of %d lines kept" % (len(lines), 996 + 5 * runs))


if __name__ == "__main__":
    h.cases(globals(), h.setup(__doc__))
