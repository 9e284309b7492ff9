"""The Windows build under Wine: the same reports and failures as on POSIX with the system's
CR LF, and Windows' own rules: backslashes and drives, letter case, the read-only attribute,
wildcards without short names, and local time by the rule of the stamp's date."""
import os
import random
import signal
import subprocess

import pexpect
import pyte
import pytest

from kvar_bin import WINE, command
from test_skrivo import REPORT, TWO_LINES, USAGE

pytestmark = pytest.mark.skipif(not WINE, reason="a Windows build run under Wine")

# The Linux build of the same run, whose reports the Windows build must give with CR LF.
LINUX_BIN = os.environ.get("KVAR_LINUX_BIN", "")
needs_linux = pytest.mark.skipif(not LINUX_BIN, reason="no Linux build to compare with")

# Wine itself leaves a root-owned file writable whatever its attribute says.
ROOT = os.geteuid() == 0


def run(program, *args, cwd=None, tz="UTC", env=None, **kw):
    env = dict(os.environ, TZ=tz, WINEDEBUG="-all", **(env or {}))
    env.pop("DISPLAY", None)
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(command(program) + list(args), cwd=cwd, env=env, timeout=60, **kw)


def read_until(stream, text):
    """Reads a running program's output until `text` has come; its end before is a failure."""
    seen = b""
    while text not in seen:
        chunk = stream.read1(4096)
        assert chunk, seen
        seen += chunk


def crlf(text):
    return text.replace("\n", "\r\n").encode()


def write(path, data=b"x"):
    with open(path, "wb") as f:
        f.write(data)
    return str(path)


def mtime_ns(path):
    return os.stat(path).st_mtime_ns


def test_skrivo_report_is_the_same_with_crlf(tmp_path):
    write(tmp_path / "two.txt", TWO_LINES)
    r = run("skrivo", "two.txt", cwd=tmp_path)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout == crlf("\n".join(row.format(name="two.txt") for row in REPORT) + "\n")


def test_skrivo_reads_a_pipe_and_refuses_what_it_cannot_open(tmp_path):
    r = run("skrivo", "missing.txt", cwd=tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"File not found.\r\n")
    r = run("skrivo", str(tmp_path).replace("/", "\\"), cwd=tmp_path)
    assert (r.returncode, r.stderr) == (1, b"File not found.\r\n")


# Asked for, the usage screen is the output; a wrong command line gets it on standard error.
@pytest.mark.parametrize("args,code,out,err", [
    (["--help"], 0, USAGE, ""),
    ([], 2, "", USAGE),
    (["--version"], 0, USAGE.split("\n", 1)[1].split("\n\n")[0] + "\n", ""),
], ids=["help", "none", "version"])
def test_skrivo_usage_and_version(args, code, out, err):
    r = run("skrivo", *args)
    assert (r.returncode, r.stdout, r.stderr) == (code, crlf(out), crlf(err))


@pytest.fixture(scope="module")
def texts(tmp_path_factory):
    """A short text, and one of about 4 MB that is scanned in ranges on several threads, with
    lines ended by CR LF, LF or a lone CR so that a range can start anywhere."""
    rng = random.Random(14)
    pieces = [b"word", b"Stra\xe1e", b"1994", b"3.14", b"?!", b" ", b" ", b"\t", b"\r\n", b"\n",
              b"\r", b"-", b"\x0c"]
    folder = tmp_path_factory.mktemp("texts")
    (folder / "big.txt").write_bytes(b"".join(rng.choices(pieces, k=1_600_000)))
    (folder / "small.txt").write_bytes("One line.\nCaf\u00e9 \u4e2d\u6587, cut".encode())
    return folder


@needs_linux
@pytest.mark.parametrize("options", [[], ["--lf"], ["--json"], ["--json", "--lf"], ["--utf8"],
                                     ["--utf8", "--json"]],
                         ids=["plain", "lf", "json", "json-lf", "utf8", "utf8-json"])
@pytest.mark.parametrize("name", ["big.txt", "small.txt"])
def test_skrivo_reports_as_the_linux_build_does(texts, options, name):
    linux = subprocess.run([os.path.join(LINUX_BIN, "skrivo"), *options, name], cwd=texts,
                           capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"),
                           timeout=60)
    assert linux.returncode == 0 and linux.stderr == b""
    r = run("skrivo", *options, name, cwd=texts)
    assert (r.returncode, r.stdout, r.stderr) == (0, linux.stdout.replace(b"\n", b"\r\n"), b"")


def test_failed_writes_of_standard_output_are_a_failure(texts):
    """A full device, and a pipe whose reader has gone: one line on standard error, exit 1."""
    with open("/dev/full", "wb") as full:
        r = run("skrivo", "small.txt", cwd=texts, stdout=full)
    assert r.returncode == 1
    assert r.stderr.startswith(b"Cannot write to standard output: ") and r.stderr.count(b"\n") == 1
    for program in ["skrivo", "custovar", "kalip", "mova"]:
        reader, writer = os.pipe()
        os.close(reader)
        try:
            r = run(program, "--help", cwd=texts, stdout=writer)
        finally:
            os.close(writer)
        assert r.returncode == 1, program
        assert r.stderr.startswith(b"Cannot write to standard output: "), program
        assert r.stderr.endswith(b"\r\n"), program


@pytest.mark.parametrize("program,args", [("custovar", ["/x"]), ("kalip", ["a"]),
                                          ("mova", ["a"])])
def test_a_wrong_command_line_shows_usage_on_standard_error(program, args):
    r = run(program, *args)
    assert (r.returncode, r.stdout) == (2, b"")
    assert r.stderr.startswith(b"\r\n") and b"Usage: " + program.upper().encode() in r.stderr


def test_mova_backslashes_drives_and_letter_case(tmp_path):
    (tmp_path / "sub").mkdir()
    write(tmp_path / "sub" / "Old.TXT", b"old")
    assert run("mova", "sub\\old.txt", "new.txt", cwd=tmp_path).returncode == 0
    assert os.listdir(tmp_path / "sub") == ["new.txt"]
    drive = "Z:" + str(tmp_path / "sub" / "NEW.TXT").replace("/", "\\")
    assert run("mova", drive, "last.txt").returncode == 0
    assert os.listdir(tmp_path / "sub") == ["last.txt"]


def test_mova_trailing_separator_names_a_folder(tmp_path):
    (tmp_path / "sub").mkdir()
    write(tmp_path / "f.txt")
    assert run("mova", "sub\\", "new", cwd=tmp_path).returncode == 0
    r = run("mova", "f.txt\\", "g.txt", cwd=tmp_path)
    assert r.returncode == 1 and r.stderr.endswith(b"\r\n")
    assert sorted(os.listdir(tmp_path)) == ["f.txt", "new"]


def test_mova_never_replaces(tmp_path):
    write(tmp_path / "a.txt", b"a")
    write(tmp_path / "b.txt", b"b")
    r = run("mova", "a.txt", "B.TXT", cwd=tmp_path)
    assert (r.returncode, r.stderr) == (1, b"Destination already exists.\r\n")
    assert (tmp_path / "b.txt").read_bytes() == b"b"
    r = run("mova", "gone.txt", "c.txt", cwd=tmp_path)
    assert (r.returncode, r.stderr) == (1, b"Directory not found.\r\n")


def test_kalip_matches_without_case_and_without_short_names(tmp_path):
    for name in ["a.txt", "B.TXT", "notes.txtx", "c.doc"]:
        write(tmp_path / name)
    before = {name: mtime_ns(tmp_path / name) for name in os.listdir(tmp_path)}
    r = run("kalip", "*.Txt", "06-15-21", "08:09", cwd=tmp_path)
    assert (r.returncode, r.stderr) == (0, b"")
    changed = sorted(n for n in before if mtime_ns(tmp_path / n) != before[n])
    assert changed == ["B.TXT", "a.txt"]


def test_kalip_keeps_the_parts_no_argument_gives(tmp_path):
    name = write(tmp_path / "a.txt")
    os.utime(name, ns=(10**9, 1623744547 * 10**9 + 123456700))  # 2021-06-15 08:09:07.1234567
    assert run("kalip", name, "08:30").returncode == 0
    assert mtime_ns(name) == (1623744547 + 21 * 60) * 10**9 + 123456700


@pytest.mark.skip(reason="Wine moves the access time of a file opened for writing, although "
                  "SetFileTime is given none (its utimensat omits it)")
def test_kalip_leaves_the_access_time(tmp_path):
    name = write(tmp_path / "a.txt")
    os.utime(name, ns=(10**9, 5 * 10**9))
    assert run("kalip", name, "08:30").returncode == 0
    assert os.stat(name).st_atime_ns == 10**9


@pytest.mark.skipif(ROOT, reason="Wine run by root ignores the read-only attribute")
def test_kalip_passes_over_a_read_only_file(tmp_path):
    name = write(tmp_path / "ro.txt")
    os.chmod(name, 0o444)
    before = mtime_ns(name)
    r = run("kalip", "*.txt", "06-15-21", cwd=tmp_path)
    assert r.returncode == 0 and mtime_ns(name) == before


# Berlin, 2021: summer time from 28 March 02:00 to 31 October 03:00.
@pytest.mark.parametrize("date,time,utc", [
    ("06-15-21", "08:09", 1623737340),  # summer: UTC+2
    ("01-15-21", "08:09", 1610694540),  # winter: UTC+1
], ids=["summer", "winter"])
def test_kalip_local_time_by_the_rule_of_that_date(tmp_path, date, time, utc):
    name = write(tmp_path / "a.txt")
    os.utime(name, ns=(10**9, 5 * 10**9))
    r = run("kalip", name, date, time, tz="Europe/Berlin")
    assert (r.returncode, r.stderr) == (0, b"")
    assert mtime_ns(name) == (utc + 5) * 10**9  # the seconds kept


def test_kalip_reports_a_time_skipped_by_the_change(tmp_path):
    name = write(tmp_path / "a.txt")
    before = mtime_ns(name)
    r = run("kalip", "a.txt", "03-28-21", "02:30", cwd=tmp_path, tz="Europe/Berlin")
    assert r.returncode == 1
    assert r.stderr.startswith(b"a.txt: ") and r.stderr.endswith(b"\r\n")
    assert mtime_ns(name) == before


def test_custovar_encodes_and_the_gate_reads_a_pipe(tmp_path):
    write(tmp_path / "list", b"alice,secret\r\nbob,pw\r\n")
    for _ in range(2):  # a new target, then one replaced
        r = run("custovar", "/c", "list", "gate.cfg", cwd=tmp_path)
        assert (r.returncode, r.stdout) == (0, b"Creating config file...done\r\n")
        assert sorted(os.listdir(tmp_path)) == ["gate.cfg", "list"]
    for answers in [b"bob\npw\n", b"alice\r\nsecret\r\n"]:
        r = run("custovar", "/p", "gate.cfg", cwd=tmp_path, input=answers)
        assert (r.returncode, r.stdout) == (0, b"\r\nLogin: \r\nPassword: \r\n\r\n")


def test_custovar_refuses_a_long_list_and_keeps_the_target(tmp_path):
    write(tmp_path / "list", b"u,p\r" * 51)
    write(tmp_path / "gate.cfg", b"old")
    r = run("custovar", "/c", "list", "gate.cfg", cwd=tmp_path)
    assert r.returncode == 1 and r.stderr.endswith(b"\r\n")
    assert (tmp_path / "gate.cfg").read_bytes() == b"old"
    assert sorted(os.listdir(tmp_path)) == ["gate.cfg", "list"]


# A config that is no file is not read, nor waited on: a folder and the system's devices.
@pytest.mark.parametrize("config", ["missing.cfg", "folder", "NUL", "CON"])
def test_custovar_config_that_is_no_file_is_no_success(tmp_path, config):
    (tmp_path / "folder").mkdir()
    r = run("custovar", "/p", config, cwd=tmp_path, input=b"")
    assert (r.returncode, r.stderr) == (1, b"File not found.\r\n")


def test_custovar_halts_after_three_failures(tmp_path):
    write(tmp_path / "list", b"alice,secret\r\n")
    assert run("custovar", "/c", "list", "gate.cfg", cwd=tmp_path).returncode == 0
    env = dict(os.environ, WINEDEBUG="-all")
    gate = subprocess.Popen(command("custovar") + ["/p", "gate.cfg"], cwd=tmp_path, env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        gate.stdin.write(b"bob\nx\n" * 3)
        gate.stdin.close()  # the end of its input does not end the halt either
        read_until(gate.stdout, b"Maximum 3 attempts failed - System shutdown\r\n")
        assert gate.poll() is None
    finally:
        gate.kill()
        gate.wait()


def test_names_beyond_ascii_reach_the_system_whole(tmp_path):
    write(tmp_path / "\u00e4rger.txt", b"x")
    env = dict(LC_ALL="C.UTF-8")  # so that Wine reads the command line as UTF-8
    r = run("mova", "\u00e4rger.txt", "\u00f6l \u221e.txt", cwd=tmp_path, env=env)
    assert r.returncode == 0, r.stderr
    assert os.listdir(tmp_path) == ["\u00f6l \u221e.txt"]


# Wine turns the interrupt signal into the console's Ctrl-C event.
def test_a_break_ends_the_run_by_control_c_exit(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    writer = os.open(fifo, os.O_RDWR)  # holds the pipe open, so that the read waits
    skrivo = subprocess.Popen(command("skrivo") + ["fifo"], cwd=tmp_path,
                              env=dict(os.environ, WINEDEBUG="-all"), stdout=subprocess.PIPE)
    try:
        read_until(skrivo.stdout, b"Analyzing (fifo)...")
        skrivo.send_signal(signal.SIGINT)
        assert skrivo.wait() == 0xC000013A & 0xFF  # STATUS_CONTROL_C_EXIT, as Unix shows it
    finally:
        skrivo.kill()
        skrivo.wait()
        os.close(writer)


# Wine's console on a pseudo-terminal draws the screen in escape sequences of its own;
# pyte gives back the screen they draw.
def test_skrivo_on_the_console_moves_to_the_right_half(tmp_path):
    write(tmp_path / "two.txt", TWO_LINES)
    console = pexpect.spawn(command("skrivo")[0], command("skrivo")[1:] + ["two.txt"],
                            cwd=str(tmp_path), dimensions=(30, 80),
                            env=dict(os.environ, WINEDEBUG="-all", TERM="xterm"))
    console.expect(pexpect.EOF, timeout=60)
    console.close()
    assert console.exitstatus == 0
    screen = pyte.Screen(80, 30)
    pyte.ByteStream(screen).feed(console.before)
    rows = [row.rstrip() for row in screen.display[:len(REPORT)]]
    assert rows == [row.format(name="two.txt") for row in REPORT]
    # The right half is reached by a cursor move, not by blanks.
    assert b":28" + b" " * 9 + b"paragraphs" not in console.before


def gate_console(tmp_path):
    write(tmp_path / "list", b"alice,secret\r\n")
    assert run("custovar", "/c", "list", "gate.cfg", cwd=tmp_path).returncode == 0
    return pexpect.spawn(command("custovar")[0], command("custovar")[1:] + ["/p", "gate.cfg"],
                         cwd=str(tmp_path), dimensions=(25, 80),
                         env=dict(os.environ, WINEDEBUG="-all", TERM="xterm"))


def test_custovar_console_dialogue_edits_and_hides_the_password(tmp_path):
    gate = gate_console(tmp_path)
    try:
        gate.expect("Login:", timeout=60)
        gate.send("alicx\x08e\r")  # Backspace erases the x
        gate.expect("Password:", timeout=60)
        gate.send("secret\r")
        gate.expect(pexpect.EOF, timeout=60)
        gate.close()
        assert gate.exitstatus == 0
        assert b"secret" not in gate.before
    finally:
        gate.close(force=True)


class Console:
    """What a program under Wine shows on its console. Wine redraws only the cells that
    changed, so a text is looked for on the screen it draws, not in the bytes."""

    def __init__(self, child):
        self.child = child
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)

    def text(self):
        return "\n".join(self.screen.display)

    def count(self, text):
        return self.text().count(text)

    def wait(self, text, times=1):
        while self.count(text) < times:
            self.stream.feed(self.child.read_nonblocking(4096, timeout=60))


def test_custovar_console_halts_and_keys_do_nothing(tmp_path):
    gate = gate_console(tmp_path)
    console = Console(gate)
    try:
        console.wait("Login:")
        gate.send("alice\r")
        for attempt in range(1, 4):
            console.wait("Password:", attempt)
            gate.send("wrong\r")
        console.wait("Maximum 3 attempts failed - System shutdown")
        gate.send("\x03bob\r\x1a\r")  # a break, keys, Ctrl-Z
        assert gate.isalive()
        assert "wrong" not in console.text()  # the password was never shown
    finally:
        gate.close(force=True)


@pytest.mark.skip(reason="Wine 8.0 does not cut short a read that waits on a pipe when the "
                  "break comes (CancelSynchronousIo), so the gate never sees it")
def test_custovar_break_while_reading_a_pipe_halts(tmp_path):
    write(tmp_path / "list", b"alice,secret\r\n")
    assert run("custovar", "/c", "list", "gate.cfg", cwd=tmp_path).returncode == 0
    gate = subprocess.Popen(command("custovar") + ["/p", "gate.cfg"], cwd=tmp_path,
                            env=dict(os.environ, WINEDEBUG="-all"), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    try:
        read_until(gate.stdout, b"Login: ")
        gate.send_signal(signal.SIGINT)
        read_until(gate.stdout, b"System shutdown\r\n")
        assert gate.poll() is None
    finally:
        gate.kill()
        gate.wait()
