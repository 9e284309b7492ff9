"""The counting rules of skrivo --utf8 as a model in Python, on its own unicodedata and
UTF-8 decoder, for the tests to compare the program with."""
import unicodedata

NONPRINTABLE = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp"}
TERMINATORS = {
    "declarative": "\u002e\u2026\u3002\uff0e\uff61\u0589\u06d4\u0964\u0965",
    "exclamatory": "\u0021\uff01\u203c\u2048",
    "interrogative": "\u003f\uff1f\u037e\u061f\u2047\u2049",
}
KIND_OF_TERMINATOR = {c: kind for kind, marks in TERMINATORS.items() for c in marks}
COUNTERS = ["characters", "column", "words", "paragraphs", "lines", "symbols",
            "alphanumerics", "digits", "exclamatory", "declarative", "interrogative"]


def is_escape(c):
    # surrogateescape gives each byte of an ill-formed sequence as one of these; a real
    # surrogate never comes out of the decoder.
    return 0xDC80 <= ord(c) <= 0xDCFF


def printable(c):
    return not is_escape(c) and unicodedata.category(c) not in NONPRINTABLE


def kind(c):
    if not printable(c):
        return {"\r": "cr", "\n": "lf"}.get(c, "nonprintable")
    if c in KIND_OF_TERMINATOR:
        return KIND_OF_TERMINATOR[c]
    category = unicodedata.category(c)
    if category[0] == "L":
        return "letter"
    if category == "Nd":
        return "digit"
    if category[0] == "M":
        return "mark"
    return "symbol"


def width(c):
    if not printable(c) or unicodedata.category(c) in ("Mn", "Me", "Cf"):
        return 0
    return 2 if unicodedata.east_asian_width(c) in ("W", "F") else 1


def model(data, lf_ends):
    """The counting rules, one character at a time with the whole text in view."""
    text = data.decode("utf-8", errors="surrogateescape")
    n = len(text)
    kinds = [kind(c) for c in text]
    word = [False] * n
    for i, k in enumerate(kinds):
        word[i] = k in ("letter", "digit") or (k == "mark" and i > 0 and word[i - 1])
    c = dict.fromkeys(COUNTERS, 0)
    c["characters"] = n
    for i, ch in enumerate(text):
        w = width(ch)
        if c["column"] + max(w, 1) > 80:
            c["lines"] += 1
            c["column"] = 0
        c["column"] += w
        if word[i]:
            c["alphanumerics"] += 1
            c["digits"] += kinds[i] == "digit"
            if i + 1 == n or not word[i + 1]:
                c["words"] += 1
        elif printable(ch):
            c["symbols"] += 1
        if kinds[i] in TERMINATORS and (i + 1 == n or kinds[i + 1] not in TERMINATORS):
            c[kinds[i]] += 1
        after_cr = i > 0 and text[i - 1] == "\r"
        if ch == "\n" and (after_cr or lf_ends):
            c["paragraphs"] += 1
            c["lines"] += 1
            c["column"] = 0
    return c


def figures(data, lf_ends):
    """The report's counts for the text, by their JSON names."""
    c = model(data, lf_ends)
    printable_count = c["symbols"] + c["alphanumerics"]
    sentences = c["exclamatory"] + c["declarative"] + c["interrogative"]
    return {"size": len(data), "nonprintable": c["characters"] - printable_count,
            "printable": printable_count, "alphanumerics": c["alphanumerics"],
            "letters": c["alphanumerics"] - c["digits"], "digits": c["digits"],
            "symbols": c["symbols"], "words": c["words"], "sentences": sentences,
            "exclamatory": c["exclamatory"], "interrogative": c["interrogative"],
            "declarative": c["declarative"], "paragraphs": c["paragraphs"],
            "lines": c["lines"], "pages": c["lines"] // 66 + 1}
