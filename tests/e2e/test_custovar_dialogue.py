"""The login dialogue on a terminal: screen pictures, editing keys and the table rules."""
import os

import pytest

from custovar_pty import Terminal, term, write_config  # noqa: F401

PLAIN = b"alice,secret\r\nbob,one\r\nbob,two\r\nCarol,pw\r\n,\r\n"
INCORRECT = "incorrect--please try again"


@pytest.fixture
def config(tmp_path):
    write_config(tmp_path, PLAIN)
    return tmp_path


@pytest.fixture
def gate(term):
    return lambda *args, **kw: term(Terminal.gate, *args, **kw)


def answer(t, prompt, text):
    t.expect(prompt)
    t.send(text + "\r")


def test_three_unknown_logins_halt(config, gate):
    t = gate(["/p", "gate.cfg"], config)
    for name in ("nobody", "ALICE", "Carol "):
        answer(t, "Login: ", name)
    t.expect("System shutdown")
    assert t.rows(1, 8) == [
        "",
        "Login: nobody",
        INCORRECT,
        "Login: ALICE",
        INCORRECT,
        "Login: Carol",
        "Maximum 3 attempts failed - System shutdown",
        "",
    ]
    assert t.child.isalive()


def test_three_wrong_passwords_halt_and_show_nothing(config, gate):
    t = gate(["/p", "gate.cfg"], config)
    answer(t, "Login: ", "alice")
    for password in ("Secret", "secret ", "x"):
        answer(t, "Password: ", password)
    t.expect("System shutdown")
    assert t.rows(1, 9) == [
        "",
        "Login: alice",
        "Password:",
        INCORRECT,
        "Password:",
        INCORRECT,
        "Password:",
        "Maximum 3 attempts failed - System shutdown",
        "",
    ]


def test_password_right_at_third_attempt_restores_the_terminal(config):
    t = Terminal.shell("stty -g > before; custovar /p gate.cfg; echo rc=$?; stty -g > after",
                       config)
    try:
        answer(t, "Login: ", "alice")
        answer(t, "Password: ", "no")
        answer(t, "Password: ", "nope")
        answer(t, "Password: ", "secret")
        t.expect("rc=0")
        t.finish()
    finally:
        t.close()
    assert t.rows(1, 9) == [
        "", "Login: alice", "Password:", INCORRECT, "Password:", INCORRECT, "Password:", "",
        "rc=0",
    ]
    assert (config / "before").read_text() == (config / "after").read_text()


# keys typed at the first login prompt (after an optional first answer), and the text read
EDITING = [
    ("backspace DEL", None, ["abx\x7fc"], "abc"),
    ("backspace Ctrl-H", None, ["abx\x08c"], "abc"),
    ("Ctrl-S", None, ["abx\x13c"], "abc"),
    ("Ctrl-A", None, ["xyz\x01abc"], "abc"),
    ("lone Esc", None, ["xyz", "\x1b", "abc"], "abc"),
    ("arrow and function keys", None, ["a\x1b[Ab\x1bOPc\x1b[15~\x1b[1;5D"], "abc"),
    ("other control keys", None, ["a\x02b\x1a\x10\x00\x1fc"], "abc"),
    ("UTF-8 erased whole", None, ["a\u00e9\x7f\u20ac\x7fbc"], "abc"),
    ("Ctrl-D brings one", "abcdef", ["\x04\x04\x04"], "abc"),
    ("Ctrl-F brings the rest", "xbc", ["a\x06"], "abc"),
    ("Ctrl-D past the previous line", "ab", ["\x04\x04\x04c"], "abc"),
    ("erase across the wrap", None, ["a" * 75 + "\x7f" * 5], "a" * 70),
    ("at most 126", None, ["a" * 130], "a" * 126),
]


@pytest.mark.parametrize("name,first,keys,text", EDITING, ids=[e[0] for e in EDITING])
def test_editing_keys(tmp_path, gate, name, first, keys, text):
    write_config(tmp_path, text.encode() + b",pw\r\n")
    t = gate(["/p", "gate.cfg"], tmp_path)
    t.expect("Login: ")
    if first is not None:
        t.send(first + "\r")
        t.expect(INCORRECT)
        t.expect("Login: ")
    t.keys(*keys)
    t.send("\r")
    t.expect("Password: ")
    shown = "".join(t.rows()).replace(INCORRECT, "")
    typed = shown[shown.rindex("Login: ") + len("Login: "):shown.index("Password:")]
    assert typed == text


def test_empty_answers_match_the_empty_pair(config, gate):
    t = gate(["/p", "gate.cfg"], config)
    answer(t, "Login: ", "")
    answer(t, "Password: ", "")
    assert t.finish() == (0, None)


def test_only_the_first_of_two_equal_logins_counts(config, gate):
    t = gate(["/p", "gate.cfg"], config)
    answer(t, "Login: ", "bob")
    for password in ("two", "two", "two"):
        answer(t, "Password: ", password)
    t.expect("System shutdown")

    t = gate(["/p", "gate.cfg"], config)
    answer(t, "Login: ", "bob")
    answer(t, "Password: ", "one")
    assert t.finish() == (0, None)


def test_typed_ahead_password_is_not_shown(config, gate):
    t = gate(["/p", "gate.cfg"], config)
    t.expect("Login: ")
    t.send("alice\rsecret\r")
    assert t.finish() == (0, None)
    assert t.rows(2, 4) == ["Login: alice", "Password:", ""]


def test_first_clear_also_clears_the_scroll_back(config, term):
    # What the terminal echoed before the gate (a password typed at a login, say) must not
    # be left in its history.
    t = term(Terminal.shell, "echo hunter2; exec custovar /p gate.cfg", config)
    t.expect("hunter2")
    t.expect("Login: ")
    assert b"\x1b[3J" in t.child.before
