"""skrivo's options: the command line, and --json checked against the screen report."""
import json
import os
import re
import subprocess

import pexpect
import pytest

from kvar_bin import EOL, WINE, lines, posix_only
from test_skrivo import SKRIVO, TWO_LINES, USAGE, run, write

KEYS = ["file", "size", "nonprintable", "printable", "alphanumerics", "letters", "digits",
        "symbols", "words", "sentences", "exclamatory", "interrogative", "declarative",
        "paragraphs", "lines", "pages", "averages"]
AVERAGES = ["word_length", "words_per_sentence", "words_per_paragraph", "words_per_page",
            "sentences_per_paragraph", "sentences_per_page", "paragraphs_per_page"]
# The screen report's labels, in the order of its rows, left half then right half.
LABELS = {
    "file size          :": "size", "paragraphs             :": "paragraphs",
    " nonprintable chars:": "nonprintable", "lines                  :": "lines",
    " printable chars   :": "printable", "pages (66 lines each)  :": "pages",
    "  alphanumerics    :": "alphanumerics", "avg word length        :": "word_length",
    "   letters         :": "letters", "avg words/sentence     :": "words_per_sentence",
    "   digits          :": "digits", "avg words/paragraph    :": "words_per_paragraph",
    "  symbols          :": "symbols", "avg words/page         :": "words_per_page",
    "words              :": "words", "avg sentences/paragraph:": "sentences_per_paragraph",
    "sentences          :": "sentences", "avg sentences/page     :": "sentences_per_page",
    " exclamatory(!)    :": "exclamatory", "avg paragraphs/page    :": "paragraphs_per_page",
    " interrogative(?)  :": "interrogative", " declarative(.)    :": "declarative",
}
ROW = re.compile(r"^(.{20})(\S+)(?: +(.{24})(\S+))?$")


def screen_figures(stdout):
    """The screen report's figures as the texts it shows, by JSON key."""
    figures = {}
    for row in stdout.decode("utf-8").split(EOL)[3:-1]:
        m = ROW.match(row)
        assert m, row
        figures[LABELS[m.group(1)]] = m.group(2)
        if m.group(3):
            figures[LABELS[m.group(3)]] = m.group(4)
    assert len(figures) == len(LABELS)
    return figures


def parse_json(stdout):
    """The one object of a --json run; averages kept as their number texts."""
    text = stdout.decode("utf-8")  # strict: the output must be UTF-8
    assert text.endswith(EOL) and text.count("\n") == 1
    obj = json.loads(text, parse_float=lambda number: ("float", number))
    assert list(obj) == KEYS and list(obj["averages"]) == AVERAGES
    return obj


def json_run(*args, **kw):
    r = run("--json", *args, **kw)
    assert (r.returncode, r.stderr) == (0, b"")
    return parse_json(r.stdout)


TEXTS = {
    "two lines": TWO_LINES,
    "empty": b"",
    "rounding": b"aaaa bbbb cccc dddd eeee ffff gggg hhhhh.\r\n",  # 33 / 8 = 4.125
    "pages and wraps": (b"word " * 40 + b"\r\n") * 70 + b"x" * 170,
    "classes": b"Really?! Wait... 3.14 caf\x82 Stra\xe1e e-mail\tx\x1a!\r\n",
    "lf ends": b"One line.\nAnother, longer line?\n\nEnd\n",
}


@pytest.mark.parametrize("options", [[], ["--lf"]], ids=["default", "lf"])
@pytest.mark.parametrize("text", TEXTS.values(), ids=TEXTS.keys())
def test_json_holds_the_screen_reports_figures(tmp_path, text, options):
    name = write(tmp_path / "t.txt", text)
    screen = run(*options, name)
    assert screen.returncode == 0
    obj = json_run(*options, name)
    assert obj["file"] == name
    for key, shown in screen_figures(screen.stdout).items():
        if key in AVERAGES:
            assert obj["averages"][key] == ("float", shown), key
        else:
            assert type(obj[key]) is int and str(obj[key]) == shown, key


@posix_only("the output goes to a pseudo-terminal")
def test_json_on_a_terminal_has_no_progress_or_escapes(tmp_path):
    name = write(tmp_path / "t.txt", TWO_LINES)
    env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8")
    child = pexpect.spawn(SKRIVO, ["--json", name], env=env, dimensions=(24, 80))
    output = child.read()
    child.close()
    assert child.exitstatus == 0
    assert output.endswith(b"\r\n")  # the terminal's own rendering of the line end
    assert parse_json(output.replace(b"\r\n", b"\n"))["file"] == name
    assert output.replace(b"\r\n", b"\n") == run("--json", name).stdout


NAMES = [b'say "hi".txt', b"back\\slash", b"new\nline", b"tab\tand\x01", b"caf\xc3\xa9",
         b"caf\x82", b"cut\xe2\x88.txt", b"\xff\xfe", b"\xed\xa0\x80"]


@posix_only("a name is any bytes but / and NUL")
def test_name_is_a_json_string(tmp_path):
    for name in NAMES:
        with open(os.path.join(bytes(tmp_path), name), "wb") as f:
            f.write(TWO_LINES)
        obj = json_run(name, cwd=tmp_path)
        assert obj["file"] == name.decode("utf-8", "replace"), name
        assert obj["size"] == 28


@pytest.mark.parametrize("target", ["missing.txt", ".", "/proc/self/mem"])
def test_failures_are_as_without_json(tmp_path, target):
    if WINE and target.startswith("/proc/"):
        pytest.skip("POSIX only: /proc/self/mem is a file of Linux")
    plain = run(target, cwd=tmp_path)
    r = run("--json", target, cwd=tmp_path)
    assert plain.returncode == 1 and plain.stderr
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", plain.stderr)


@posix_only("/dev/full refuses every write")
def test_json_that_cannot_be_written(tmp_path):
    name = write(tmp_path / "t.txt", TWO_LINES)
    with open("/dev/full", "wb") as full:
        r = subprocess.run([SKRIVO, "--json", name], stdout=full, stderr=subprocess.PIPE)
    assert r.returncode == 1
    assert r.stderr.startswith(b"Cannot write to standard output: ")


# Arguments, and what they ask for: a report or JSON of a file, or the usage screen.
COMMAND_LINES = [
    (["--json", "t.txt"], "json", "t.txt"),
    (["--lf", "--json", "t.txt"], "json", "t.txt"),
    (["--json", "--lf", "t.txt"], "json", "t.txt"),
    (["--lf", "t.txt"], "report", "t.txt"),
    (["--", "--lf"], "report", "--lf"),
    (["--json", "--", "--json"], "json", "--json"),
    (["--lf", "--", "--"], "report", "--"),
    (["--json", "-"], "json", "-"),
    (["--bogus", "t.txt"], "usage", None),
    (["-x", "t.txt"], "usage", None),
    (["--LF", "t.txt"], "usage", None),
    (["--json=yes", "t.txt"], "usage", None),
    (["--json"], "usage", None),
    (["--lf", "--json"], "usage", None),
    (["--"], "usage", None),
    (["t.txt", "--json"], "usage", None),
    (["--json", "t.txt", "t.txt"], "usage", None),
    (["--", "t.txt", "t.txt"], "usage", None),
    (["--json", "--help"], "usage", None),
    (["--help", "t.txt"], "usage", None),
]


@pytest.mark.parametrize("args,outcome,name", COMMAND_LINES,
                         ids=[" ".join(c[0]) for c in COMMAND_LINES])
def test_command_line(tmp_path, args, outcome, name):
    for file in ["t.txt", "--lf", "--json", "--", "-"]:
        write(tmp_path / file, TWO_LINES)
    r = run(*args, cwd=tmp_path)
    if outcome == "usage":
        # The usage screen alone, on one of the two streams.
        assert r.returncode == 2
        assert sorted([r.stdout, r.stderr]) == [b"", lines(USAGE).encode()]
    elif outcome == "json":
        assert (r.returncode, r.stderr) == (0, b"")
        obj = parse_json(r.stdout)
        assert (obj["file"], obj["size"], obj["paragraphs"]) == (name, 28, 2)
    else:
        assert (r.returncode, r.stderr) == (0, b"")
        assert r.stdout.decode().split(EOL)[1] == "Analyzing (%s)...done" % name
        assert screen_figures(r.stdout)["paragraphs"] == "2"
