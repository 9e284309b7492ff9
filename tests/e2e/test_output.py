"""What every program does with its standard output and standard error: output that cannot
be written is a failure, a wrong command line keeps standard output clean, and a terminal
that does not turn LF into CR LF still gets whole lines."""
import os
import subprocess

import pexpect
import pytest

BIN = os.path.abspath(os.environ.get("KVAR_BIN", os.path.join(os.path.dirname(__file__),
                                                              "../../build/bin")))
PROGRAMS = ["skrivo", "custovar", "kalip", "mova"]
FULL = b"Cannot write to standard output: No space left on device\n"
CLOSED = b"Cannot write to standard output: Bad file descriptor\n"


def env():
    e = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
    e.pop("TERM", None)
    # custovar forbids being traced, which LeakSanitizer needs at its exit.
    e["ASAN_OPTIONS"] = e.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return e


def run(argv, cwd, stdout):
    """argv with standard output sent to `stdout`: a path, or None for a closed one."""
    shell = '"$@" >&-' if stdout is None else f'"$@" >{stdout}'
    return subprocess.run(["sh", "-c", shell, "sh", *argv], cwd=cwd, capture_output=True,
                          env=env(), timeout=20)


@pytest.fixture
def work(tmp_path):
    (tmp_path / "list").write_bytes(b"alice,secret\r\n")
    (tmp_path / "text.txt").write_bytes(b"One line.\r\n")
    return tmp_path


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("option", ["--help", "--version"])
@pytest.mark.parametrize("stdout,message", [("/dev/full", FULL), (None, CLOSED)],
                         ids=["full", "closed"])
def test_standard_options_fail_when_their_text_cannot_be_written(work, program, option,
                                                                 stdout, message):
    r = run([os.path.join(BIN, program), option], work, stdout)
    assert (r.returncode, r.stderr) == (1, message)


# a run whose only output is its result on standard output
RESULTS = {
    "skrivo report": ["skrivo", "text.txt"],
    "custovar done": ["custovar", "/c", "list", "gate.cfg"],
}


@pytest.mark.parametrize("case", RESULTS)
def test_a_result_that_cannot_be_written_is_a_failure(work, case):
    program, *args = RESULTS[case]
    r = run([os.path.join(BIN, program), *args], work, "/dev/full")
    assert (r.returncode, r.stderr) == (1, FULL)


@pytest.mark.parametrize("program,args", [("skrivo", ["a", "b"]), ("custovar", ["/x"]),
                                          ("kalip", ["a"]), ("mova", ["a"])])
def test_a_wrong_command_line_shows_usage_on_standard_error_only(work, program, args):
    r = run([os.path.join(BIN, program), *args], work, "/dev/full")
    assert r.returncode == 2
    assert r.stderr.startswith(b"\n") and b"Usage: " + program.upper().encode() in r.stderr
    assert b"Cannot write" not in r.stderr  # nothing went to standard output


# What runs on the terminal, and the line end the terminal shows for it.
ON_TERMINAL = {
    "report on standard output": "skrivo text.txt",
    "usage on standard error": "mova",
    "failure line on standard error": "mova missing other",
}


@pytest.mark.parametrize("case", ON_TERMINAL)
@pytest.mark.parametrize("setting", ["-onlcr", "onlcr"])
def test_every_line_ends_with_cr_lf_on_a_terminal(work, case, setting):
    e = env()
    e["PATH"] = BIN + ":" + e.get("PATH", "/usr/bin:/bin")
    child = pexpect.spawn("sh", ["-c", f"stty {setting}; exec {ON_TERMINAL[case]}"],
                          cwd=str(work), env=e, timeout=10)
    child.expect(pexpect.EOF)
    child.close()
    shown = child.before
    assert shown.count(b"\n") >= 1, shown
    # each LF is led by exactly one CR: no staircase, and no CR doubled by the terminal
    assert shown.count(b"\n") == shown.count(b"\r\n"), shown
    assert b"\r\r\n" not in shown, shown
