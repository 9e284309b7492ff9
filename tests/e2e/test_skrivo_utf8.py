"""skrivo --utf8 as its users run it: the report and the JSON against the model of the
counting rules, the command line, and large files scanned by several threads."""
import os
import random
import subprocess

import pytest

from skrivo_utf8_model import figures
from test_skrivo import SKRIVO, USAGE, run, write
from test_skrivo_options import json_run, parse_json, screen_figures
from test_skrivo_ranges import CPUS, ENV, needs_cpus, needs_strace

TWO_SCRIPTS = "Привет, мир!\r\n你好，世界。\r\n".encode()
TWO_SCRIPTS_REPORT = [
    "",
    "Analyzing ({name})...done",
    "-" * 60,
    "file size          :43         paragraphs             :2",
    " nonprintable chars:4          lines                  :2",
    " printable chars   :18         pages (66 lines each)  :1",
    "  alphanumerics    :13         avg word length        :3.25",
    "   letters         :13         avg words/sentence     :2.00",
    "   digits          :0          avg words/paragraph    :2.00",
    "  symbols          :5          avg words/page         :4.00",
    "words              :4          avg sentences/paragraph:1.00",
    "sentences          :2          avg sentences/page     :2.00",
    " exclamatory(!)    :1          avg paragraphs/page    :2.00",
    " interrogative(?)  :0",
    " declarative(.)    :1",
]

TEXTS = {
    "two scripts": TWO_SCRIPTS,
    "empty": b"",
    "marks": "Cafe\u0301 na\u0308ive \u0301x 1\u0301 \u2764\ufe0f!\n".encode(),
    "wide lines": ("漢字" * 50 + "\r\n" + "a" * 79 + "字\r\n" + "字" * 40).encode(),
    "terminators": "Да… ¿Qué? ¡Sí! 本当？ ok‼ ۔\u0964\r\n".encode(),
    "lf ends": "Ελληνικά.\nРусский?\n\n日本語\n".encode(),
    "ill-formed": b"caf\x82 \xc3\x28 \xed\xa0\x80 \x7f\x00 \xe2\x82\xac \xf0\x9f\x98",
}


def test_two_scripts_report(tmp_path):
    name = write(tmp_path / "t.txt", TWO_SCRIPTS)
    r = run("--utf8", name)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout.decode().split("\n") == [
        line.format(name=name) for line in TWO_SCRIPTS_REPORT] + [""]


@pytest.mark.parametrize("lf", [False, True], ids=["crlf", "lf"])
@pytest.mark.parametrize("text", TEXTS.values(), ids=TEXTS.keys())
def test_json_and_screen_hold_the_models_counts(tmp_path, text, lf):
    options = ["--utf8"] + (["--lf"] if lf else [])
    name = write(tmp_path / "t.txt", text)
    obj = json_run(*options, name)
    assert {key: obj[key] for key in figures(text, lf)} == figures(text, lf)
    screen = run(*options, name)
    assert screen.returncode == 0
    for key, shown in screen_figures(screen.stdout).items():
        value = obj["averages"][key][1] if key in obj["averages"] else str(obj[key])
        assert value == shown, key


# Arguments with --utf8, what they ask for, and whether a lone LF ends a line.
COMMAND_LINES = [
    (["--utf8", "--lf", "--json", "t.txt"], "json", True),
    (["--json", "--utf8", "t.txt"], "json", False),
    (["--lf", "--utf8", "t.txt"], "report", True),
    (["--utf8", "--", "--utf8"], "report", False),
    (["--utf8", "--utf8", "t.txt"], "report", False),
    (["--utf8"], "usage", False),
    (["--UTF8", "t.txt"], "usage", False),
    (["--utf-8", "t.txt"], "usage", False),
    (["t.txt", "--utf8"], "usage", False),
]


@pytest.mark.parametrize("args,outcome,lf", COMMAND_LINES,
                         ids=[" ".join(c[0]) for c in COMMAND_LINES])
def test_command_line(tmp_path, args, outcome, lf):
    # Lone LFs, so that --lf shows in the counts.
    text = TWO_SCRIPTS.replace(b"\r\n", b"\n")
    for file in ["t.txt", "--utf8"]:
        write(tmp_path / file, text)
    r = run(*args, cwd=tmp_path)
    if outcome == "usage":
        assert r.returncode == 2
        assert sorted([r.stdout, r.stderr]) == [b"", USAGE.encode()]
        return
    assert (r.returncode, r.stderr) == (0, b"")
    want = figures(text, lf)
    if outcome == "json":
        got = parse_json(r.stdout)
    else:
        got = {key: int(value) for key, value in screen_figures(r.stdout).items()
               if key in want}
    assert (got["nonprintable"], got["paragraphs"]) == (want["nonprintable"], want["paragraphs"])


def test_usage_lists_utf8():
    assert "\n  --utf8  " in run("--help").stdout.decode()


@pytest.fixture(scope="module")
def big(tmp_path_factory):
    """About 7 MB of mixed scripts with both kinds of line end, lines that wrap, marks and
    cut sequences; and 3.5 MB of one line, with no place for a range to start."""
    rng = random.Random(15)
    pieces = ["слово", "λόγος", "漢字", "😀", "e\u0301", "word", "1994", "。", "！", "?",
              "…", " ", " ", "\r\n", "\n", "\r", "é"]
    weights = [3, 3, 3, 1, 1, 5, 1, 1, 1, 1, 1, 12, 12, 2, 2, 1, 1]
    text = "".join(rng.choices(pieces, weights, k=2_300_000)).encode() + b"\xe2\x82"
    folder = tmp_path_factory.mktemp("utf8")
    mixed = folder / "mixed.txt"
    mixed.write_bytes(text)
    one_line = folder / "one-line.txt"
    one_line.write_bytes("字a\u0301 ".encode() * 500_000)
    return [os.path.realpath(mixed), os.path.realpath(one_line)]


def run_argv(argv):
    return subprocess.run(argv, capture_output=True, env=ENV)


def taskset(cpus, *args):
    return run_argv(["taskset", "-c", ",".join(map(str, cpus)), SKRIVO, *args])


@needs_cpus
@pytest.mark.parametrize("options", [["--utf8"], ["--utf8", "--lf"], ["--utf8", "--json"]],
                         ids=["crlf", "lf", "json"])
def test_threads_report_what_one_thread_reports(big, options):
    for name in big:
        one = taskset(CPUS[:1], *options, name)
        assert one.returncode == 0 and one.stderr == b""
        for cpus in (CPUS[:2], CPUS[:3], CPUS):
            many = taskset(cpus, *options, name)
            assert (many.returncode, many.stdout, many.stderr) == (0, one.stdout, b""), cpus


@needs_cpus
@needs_strace
def test_read_failure_gives_no_report(big):
    r = run_argv(["strace", "-f", "-qq", "-o", "/dev/null", "-P", big[0], "-e", "trace=pread64",
                  "-e", "inject=pread64:error=EIO:when=2", SKRIVO, "--utf8", big[0]])
    assert r.returncode == 1
    assert r.stdout.startswith(b"\nAnalyzing (") and b"done" not in r.stdout
    assert r.stderr == b"Read error: Input/output error\n"
