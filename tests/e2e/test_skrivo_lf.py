"""skrivo --lf: a line feed that follows no carriage return ends a line as CR LF does."""
import pytest

from kvar_bin import EOL
from test_skrivo import TWO_LINES, run, write
from test_skrivo_options import json_run

LINE_COUNTS = ["paragraphs", "lines", "pages"]

# Texts in CR LF form; each is also read with every CR LF turned into a lone LF.
CRLF_TEXTS = {
    "two lines": TWO_LINES,
    "79, 80 and 160 bytes": b"a" * 79 + b"\r\n" + b"b" * 80 + b"\r\n" + b"c" * 160 + b"\r\n",
    "empty lines": b"\r\n\r\nx\r\n\r\n",
    "two pages": (b"Some words, and a sentence. " * 3 + b"\r\n") * 70,
    # The LF form puts the line end on the 60000th byte, then on the 60001st.
    "line end at the block end": b"a" * 59999 + b"\r\n" + b"b",
    "line end after the block end": b"a" * 60000 + b"\r\n" + b"b",
}


@pytest.mark.parametrize("text", CRLF_TEXTS.values(), ids=CRLF_TEXTS.keys())
def test_lone_lf_counts_as_crlf(tmp_path, text):
    crlf = write(tmp_path / "crlf.txt", text)
    lf = write(tmp_path / "lf.txt", text.replace(b"\r\n", b"\n"))
    want = json_run(crlf)
    # A CR LF pair still counts once.
    assert json_run("--lf", crlf) == want
    got = json_run("--lf", lf)
    ends = text.count(b"\r\n")
    assert (got["size"], got["nonprintable"]) == (want["size"] - ends, want["nonprintable"] - ends)
    for key in ["file", "size", "nonprintable"]:
        del got[key], want[key]
    assert got == want


# Bytes, and the paragraphs and display lines that --lf counts in them.
SMALL = [
    (b"a\rb", 0, 0),
    (b"a\r\r\nb", 1, 1),
    (b"\n\n\n", 3, 3),
    (b"\r\n\n", 2, 2),
    (b"\n\r", 1, 1),
    (b"x" * 80 + b"\n", 1, 2),
    (b"end.\nNext\tword\n", 2, 2),
]


@pytest.mark.parametrize("text,paragraphs,lines", SMALL, ids=[repr(s[0])[:24] for s in SMALL])
def test_only_line_counts_change(tmp_path, text, paragraphs, lines):
    name = write(tmp_path / "t.txt", text)
    plain = json_run(name)
    for options in (["--lf"], ["--lf", "--"]):
        got = json_run(*options, name)
        assert (got["paragraphs"], got["lines"]) == (paragraphs, lines)
        for key in set(got) - set(LINE_COUNTS + ["averages"]):
            assert got[key] == plain[key], key


def test_screen_report_with_lf(tmp_path):
    name = write(tmp_path / "unix.txt", b"Hello world.\nHow are you?\n")
    r = run("--lf", name)
    assert r.returncode == 0
    rows = r.stdout.decode().split(EOL)
    assert rows[3] == "file size          :26         paragraphs             :2"
    assert rows[4] == " nonprintable chars:2          lines                  :2"
