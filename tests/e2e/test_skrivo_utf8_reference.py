"""skrivo's UTF-8 scan against a model built on Python's own unicodedata and UTF-8 decoder,
over every code point assigned in the Unicode version that both know."""
import os
import subprocess
import tempfile
import unicodedata

import pytest

from skrivo_utf8_model import kind, model, width

BIN = os.environ.get("KVAR_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
PROBE = os.path.join(BIN, "skrivo_utf8_probe")

# The scan's table is made from the database of the unicode-data package, Python's
# unicodedata from its own; the check takes the code points that both have assigned, whose
# categories and widths have stayed the same from one version to the next.
VERSION = unicodedata.unidata_version
DERIVED_AGE = "/usr/share/unicode/DerivedAge.txt"
# Property bytes of the scan's table: kind in the low four bits, width above.
KINDS = ["nonprintable", "symbol", "letter", "digit", "mark", "declarative", "exclamatory",
         "interrogative", "cr", "lf"]


def version_key(text):
    return tuple(int(part) for part in text.split("."))


def assigned_by_both():
    """The code points assigned in the version both databases know, surrogates left out
    (UTF-8 cannot hold them)."""
    ours = [False] * 0x110000
    with open(DERIVED_AGE, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#")[0].split(";")
            if len(fields) != 2:
                continue
            if version_key(fields[1].strip()) > version_key(VERSION):
                continue
            first, _, last = fields[0].strip().partition("..")
            for cp in range(int(first, 16), int(last or first, 16) + 1):
                ours[cp] = True
    return [cp for cp in range(0x110000)
            if ours[cp] and unicodedata.category(chr(cp)) not in ("Cn", "Cs")]


ASSIGNED = assigned_by_both()


def probe(*args):
    out = subprocess.run([PROBE, *args], check=True, stdout=subprocess.PIPE).stdout
    return out


def scans(data, lf_ends):
    """Each path's counters for the data, by path name."""
    with tempfile.NamedTemporaryFile(suffix=".txt") as f:
        f.write(data)
        f.flush()
        out = probe(*(["--lf"] if lf_ends else []), f.name).decode()
    result = {}
    for line in out.splitlines():
        path, *pairs = line.split()
        result[path] = {pairs[i]: int(pairs[i + 1]) for i in range(0, len(pairs), 2)}
    return result


def every_code_point():
    """Each assigned code point in order, lines of 64 of them."""
    text = "".join(chr(cp) + ("\r\n" if i % 64 == 63 else "") for i, cp in enumerate(ASSIGNED))
    return text.encode("utf-8")


def every_code_point_in_context():
    """Each assigned code point after a letter, after a terminator and after itself, with
    both kinds of line end and runs long enough to wrap."""
    parts = []
    for i, cp in enumerate(ASSIGNED):
        c = chr(cp)
        parts.append(f"a{c}?{c}{c}9{c}")
        parts.append("\r\n" if i % 7 == 0 else "\n" if i % 7 == 3 else " ")
    return "".join(parts).encode("utf-8")


ILL_FORMED = (b"\xed\xa0\x80 \xc0\xaf \xe0\x80\xaf \xf4\x90\x80\x80 \xf5 \xff \x80\xbf "
              b"a\xe2\x82b \xe2\x82\xe2\x82\xac \xc3\r\n\xf0\x9f\x98\x80\xcc\x81 \xf0\x9f\x98")

TEXTS = {
    "every code point": every_code_point(),
    "every code point in context": every_code_point_in_context(),
    "ill-formed bytes": ILL_FORMED,
}


@pytest.mark.parametrize("lf_ends", [False, True], ids=["crlf", "lf"])
@pytest.mark.parametrize("name", list(TEXTS))
def test_counters_match_the_model(name, lf_ends):
    want = model(TEXTS[name], lf_ends)
    got = scans(TEXTS[name], lf_ends)
    assert got, "no path ran"
    for path, counters in got.items():
        assert counters == want, path


def test_table_matches_unicodedata():
    table = probe("--table")
    assert len(table) == 0x110000
    wrong = []
    for cp in ASSIGNED:
        c = chr(cp)
        got = (KINDS[table[cp] & 0x0F], table[cp] >> 4)
        if got != (kind(c), width(c)):
            wrong.append(f"U+{cp:04X} {got} not {(kind(c), width(c))}")
    assert not wrong, f"{len(wrong)} code points of Unicode {VERSION} differ: {wrong[:20]}"
