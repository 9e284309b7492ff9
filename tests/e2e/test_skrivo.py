"""skrivo as its users run it: the report, bad input, pipes, and the screen."""
import os
import subprocess
import tempfile

import pexpect
import pyte
import pytest

from kvar_bin import BIN, EOL, WINE, command, environment, lines, posix_only

SKRIVO = os.path.join(BIN, "skrivo")
START = command("skrivo")

TWO_LINES = b"Hello world.\r\nHow are you?\r\n"
REPORT = [
    "",
    "Analyzing ({name})...done",
    "-" * 60,
    "file size          :28         paragraphs             :2",
    " nonprintable chars:4          lines                  :2",
    " printable chars   :24         pages (66 lines each)  :1",
    "  alphanumerics    :19         avg word length        :3.80",
    "   letters         :19         avg words/sentence     :2.50",
    "   digits          :0          avg words/paragraph    :2.50",
    "  symbols          :5          avg words/page         :5.00",
    "words              :5          avg sentences/paragraph:1.00",
    "sentences          :2          avg sentences/page     :2.00",
    " exclamatory(!)    :0          avg paragraphs/page    :2.00",
    " interrogative(?)  :1",
    " declarative(.)    :1",
]
USAGE = (
    "\n\u00bbSkrivo 3.1\u00ab \u221e the textfile analyzer\n"
    "Copyright (c) 2026 the kvar authors. MIT License.\n\nUsage: SKRIVO [path]<filename>\n"
    "\nOptions, in any order before the name:\n"
    "  --lf    a line feed alone ends a paragraph and a display line too\n"
    "  --json  the report as one JSON object\n"
    "  --      ends the options, for a name that starts with -\n"
    "  --utf8  the file is UTF-8 text: characters are counted, not bytes\n"
)


def run(*args, env=None, **kw):
    e = dict(os.environ, LC_ALL="C.UTF-8")
    e.pop("TERM", None)
    e.update(env or {})
    return subprocess.run([*START, *args], capture_output=True, env=environment(e), **kw)


def write(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    return str(path)


def rows(stdout):
    return stdout.decode("utf-8").split(EOL)[:-1]


def value(stdout, label):
    for row in rows(stdout):
        at = row.find(label)
        if at >= 0:
            return row[at + len(label):].split(" ")[0]
    raise AssertionError(label + " not in report")


def test_report_of_two_lines_redirected(tmp_path):
    name = write(tmp_path / "two.txt", TWO_LINES)
    r = run(name)
    assert r.returncode == 0 and r.stderr == b""
    assert rows(r.stdout) == [row.format(name=name) for row in REPORT]
    assert b"\x1b" not in r.stdout


@pytest.mark.parametrize("args", [[], ["a", "b"]], ids=["none", "two"])
def test_wrong_argument_count_shows_usage(args):
    r = run(*args)
    assert (r.returncode, r.stdout, r.stderr.decode()) == (2, b"", lines(USAGE))


def test_help_and_version():
    assert run("--help").stdout.decode() == lines(USAGE)
    v = run("--version")
    assert v.returncode == 0
    assert v.stdout.decode() == lines(USAGE.split("\n", 1)[1].split("\n\n")[0] + "\n")


@posix_only("the locale chooses the characters")
def test_ascii_stand_ins_outside_utf8():
    r = run("--version", env={"LC_ALL": "C"})
    assert r.stdout.decode().startswith(lines(">>Skrivo 3.1<< oo the textfile analyzer\n"))


def unprivileged():
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def test_files_that_cannot_be_read(tmp_path):
    shared = tempfile.mkdtemp(dir="/tmp")
    try:
        os.chmod(shared, 0o755)
        locked = write(os.path.join(shared, "locked.txt"), b"secret", 0o000)
        cases = [[*START, str(tmp_path / "missing.txt")], [*START, str(tmp_path)],
                 [*START, str(tmp_path / "missing" / "x.txt")]]
        # Wine lets root read what its mode locks, and has no other user to run as.
        if not WINE and (unprivileged() or os.geteuid() != 0):
            cases.append(unprivileged() + [*START, locked])
        for argv in cases:
            r = subprocess.run(argv, capture_output=True, env=environment(os.environ))
            not_found = lines("File not found.\n").encode()
            assert (r.returncode, r.stdout, r.stderr) == (1, b"", not_found), argv
    finally:
        subprocess.run(["rm", "-rf", shared])


def test_read_only_file_is_analysed(tmp_path):
    name = write(tmp_path / "ro.txt", TWO_LINES, 0o444)
    r = run(name)
    assert r.returncode == 0 and value(r.stdout, "file size          :") == "28"


@posix_only("/dev/stdin names the standard input")
def test_pipe_is_read_to_its_end():
    data = (b"word " * 30000) + b"\r\n"
    r = run("/dev/stdin", input=data)
    assert r.returncode == 0
    assert value(r.stdout, "file size          :") == str(len(data))
    assert value(r.stdout, "words              :") == "30000"


def test_empty_file(tmp_path):
    r = run(write(tmp_path / "empty", b""))
    assert r.returncode == 0
    assert value(r.stdout, "pages (66 lines each)  :") == "1"
    averages = [row[55:] for row in rows(r.stdout)[6:13]]
    assert averages == ["0.00"] * 7


def test_names_with_blanks_and_long_paths(tmp_path):
    deep = tmp_path
    for i in range(6):
        deep = deep / ("directory with a long name number %d" % i)
    deep.mkdir(parents=True)
    name = write(deep / "my file.txt", TWO_LINES)
    assert len(name) > 255
    r = run(name)
    assert r.returncode == 0
    assert rows(r.stdout)[1] == "Analyzing (%s)...done" % name


def test_pair_across_the_block_end(tmp_path):
    name = write(tmp_path / "edge.txt", b"a" * 59999 + b"\r\n" + b"b")
    r = run(name)
    assert value(r.stdout, "paragraphs             :") == "1"
    assert value(r.stdout, "words              :") == "2"
    assert value(r.stdout, "lines                  :") == "750"


@posix_only("/proc/self/mem is a file of Linux")
def test_failing_read_gives_no_report():
    # The memory file of a process refuses a read at offset 0.
    r = run("/proc/self/mem")
    assert r.returncode == 1
    assert b"done" not in r.stdout
    assert r.stderr.startswith(b"Read error: ")


def screen_after(command, env, cwd, fill="#"):
    """Runs a command on a 24x80 pseudo-terminal whose screen is first filled with `fill`."""
    script = 'printf "%%s" "%s"; printf "\\033[H"; exec "$@"' % (fill * (80 * 24 - 1))
    child = pexpect.spawn("/bin/sh", ["-c", script, "sh", *command], env=env,
                          cwd=cwd, dimensions=(24, 80))
    output = child.read()
    child.close()
    screen = pyte.Screen(80, 24)
    pyte.ByteStream(screen).feed(output)
    return output, child.exitstatus, screen.display


@posix_only("the output goes to a pseudo-terminal")
def test_terminal_leaves_the_cells_before_the_right_column(tmp_path):
    name = write(tmp_path / "t.txt", TWO_LINES)
    env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8")
    output, status, display = screen_after([SKRIVO, "t.txt"], env, tmp_path)
    assert status == 0
    assert b"\x1b[32G" in output
    row = display[3]
    assert row.startswith("file size          :28#########paragraphs             :2")
    assert display[14].startswith(" declarative(.)    :1###")


@posix_only("the output goes to a pseudo-terminal")
@pytest.mark.parametrize("term", ["dumb", None])
def test_dumb_or_unset_terminal_gets_blanks(tmp_path, term):
    name = write(tmp_path / "t.txt", TWO_LINES)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("TERM", None)
    if term:
        env["TERM"] = term
    output, status, display = screen_after([SKRIVO, "t.txt"], env, tmp_path)
    assert status == 0
    assert b"\x1b" not in output.split(b"\x1b[H", 1)[1]
    assert display[3].startswith("file size          :28         paragraphs             :2")


@posix_only("a FIFO and SIGINT on a pseudo-terminal")
def test_interrupt_key_ends_the_run_by_sigint(tmp_path):
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8")
    child = pexpect.spawn(SKRIVO, [fifo], env=env, dimensions=(24, 80))
    writer = os.open(fifo, os.O_WRONLY)  # the open of the reader completes; no data follows
    try:
        child.expect_exact("...")
        child.sendintr()
        child.expect(pexpect.EOF, timeout=10)
        child.close()
        assert child.signalstatus == 2
        assert "done" not in child.before.decode()
    finally:
        os.close(writer)
