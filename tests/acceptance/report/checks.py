"""What the report acceptance scripts (check_cli.py, check_carry.py) share:
the list of failed checks, the checks that add to it, running tabvane-cli and
the exit status that ends a script."""
import os
import subprocess

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def equal(got, want, what):
    check(got == want, "%s: got %r, want %r" % (what, got, want))


def run_cli(cli, args, cwd, env=None):
    """(exit status, stdout, stderr) of `cli` run with `args` in `cwd`."""
    proc = subprocess.run([cli] + args, cwd=cwd, capture_output=True, text=True, timeout=300, env=env)
    return proc.returncode, proc.stdout, proc.stderr


def tmpdir_env(folder):
    """This environment with TMPDIR set to `folder`, where the program puts
    its diagnostic log."""
    env = dict(os.environ)
    env["TMPDIR"] = folder
    return env


def private_log_env(folder):
    """An environment whose diagnostic log goes to `folder`, wherever in it
    the program puts it."""
    env = dict(os.environ)
    for name in ("TMPDIR", "TMP", "TEMP", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        env[name] = folder
    return env


def exit_status():
    """Prints the outcome of the checks; 1 when any failed, else 0."""
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0
