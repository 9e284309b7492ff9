"""Signals from other processes of the user: none stops the gate, none ends it with the
terminal left changed or typed keys left for the next program."""
import os
import signal
import time

import pytest

from custovar_pty import CUSTOVAR, Terminal, child_of, cpu_seconds, term  # noqa: F401
from custovar_pty import write_config

PLAIN = b"alice,secret\r\n"


def sanitized():
    with open(CUSTOVAR, "rb") as f:
        return b"__asan_init" in f.read()


# Every catchable signal whose default action ends a process. A sanitizer reports the crash
# signals itself, and they are left to it.
CRASHES = {signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE}
ENDING = [signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGSEGV,
          signal.SIGSYS, signal.SIGTRAP, signal.SIGIO, signal.SIGPWR, signal.SIGSTKFLT,
          signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGTERM,
          signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE,
          *range(signal.SIGRTMIN, signal.SIGRTMAX + 1)]


def ending_signals():
    return [s for s in ENDING if not (s in CRASHES and sanitized())]


@pytest.fixture
def config(tmp_path):
    write_config(tmp_path, PLAIN)
    os.mkfifo(tmp_path / "fifo")
    return tmp_path


def status(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return dict(line.rstrip("\n").split(":\t", 1) for line in f)
    except FileNotFoundError:
        return {}


def gate_caught(shell, sig):
    """The gate started by `shell`, once it has taken over `sig`: before that the signal's
    action is the system's default, not the gate's."""
    deadline = time.time() + 5
    while time.time() < deadline:
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            for pid in f.read().split():
                st = status(pid)
                if st.get("Name") == "custovar" and int(st["SigCgt"], 16) >> (sig - 1) & 1:
                    return int(pid)
        time.sleep(0.01)
    raise AssertionError("no gate caught the signal")


# Runs the gate again and again, and reports how each run ended: its status, whether the
# terminal's settings are as before, and whether typed keys were left for the shell.
LOOP = ("stty -g > before; while :; do {gate}; echo \"rc=$?\"; "
        "if [ \"$(stty -g)\" = \"$(cat before)\" ]; then echo same; else echo changed; fi; "
        "if read -t 0; then read -r junk; echo keys=left; else echo keys=none; fi; done")


def ended(t, gate, sig):
    os.kill(gate, sig)
    t.expect(r"rc=(\d+)\r\n(same|changed)\r\n(keys=\w+)")
    return int(t.child.match.group(1)) - 128, t.child.match.group(2), t.child.match.group(3)


def test_every_ending_signal_at_a_prompt_restores_the_terminal(config, term):
    t = term(Terminal.shell, LOOP.format(gate="custovar /p gate.cfg"), config)
    for sig in ending_signals():
        t.expect("Login: ")
        t.send("ali")
        t.expect("ali")
        assert ended(t, child_of(t.child.pid), sig) == (sig, b"same", b"keys=none"), sig


def test_every_ending_signal_during_create_discards_typed_keys(config, term):
    # The list is a FIFO without writer: the run waits in /c, and the terminal, which it has
    # not changed, holds what is typed.
    t = term(Terminal.shell, LOOP.format(gate="custovar /c fifo out"), config)
    for sig in ending_signals():
        gate = gate_caught(t.child.pid, sig)
        t.send("ls -l\r")
        t.expect("ls -l")
        assert ended(t, gate, sig) == (sig, b"same", b"keys=none"), sig
    assert not (config / "out").exists()


@pytest.mark.parametrize("sig", [signal.SIGPWR, signal.SIGABRT, signal.SIGRTMIN + 3],
                         ids=["SIGPWR", "SIGABRT", "SIGRTMIN+3"])
def test_ending_signal_while_halted_restores_the_terminal(config, term, sig):
    t = term(Terminal.shell, LOOP.format(gate="custovar /p gate.cfg"), config)
    t.expect("Login: ")
    t.send("\x03")
    t.expect("System shutdown")
    t.send("ls -l\r")
    assert ended(t, child_of(t.child.pid), sig) == (sig, b"same", b"keys=none")


def stopped(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


@pytest.fixture
def login_shell(config, term):
    """A job-control shell (dash) that runs the gate from the login script."""
    # The login's own PATH comes from /etc/profile.
    (config / ".profile").write_text(f"{CUSTOVAR} /p gate.cfg || exit\necho past-the-gate\n")

    def start():
        t = term(Terminal, "/usr/bin/env", ["-u", "ENV", f"HOME={config}", "dash", "-l", "-i"],
                 config)
        t.expect("Login: ")
        return t, child_of(t.child.pid)
    return start


STORM = [signal.SIGTSTP, signal.SIGCONT, signal.SIGWINCH, signal.SIGTTIN, signal.SIGTTOU]


@pytest.mark.parametrize("signals", [[signal.SIGTTIN], [signal.SIGTTOU], STORM * 40],
                         ids=["SIGTTIN", "SIGTTOU", "storm"])
def test_no_signal_stops_the_gate_under_a_job_control_shell(login_shell, signals):
    t, gate = login_shell()
    t.send("al\x1a")
    for sig in signals:
        os.kill(gate, sig)
    t.send("ice\x1a\r")
    t.expect("Password: ")
    assert not stopped(gate)
    t.send("secret\r")
    t.expect("past-the-gate")


def test_storm_of_signals_leaves_the_halted_gate_halted(login_shell):
    t, gate = login_shell()
    t.send("\x1c")
    t.expect("System shutdown")
    start = cpu_seconds(gate)
    for sig in STORM * 40:
        os.kill(gate, sig)
    t.send("\x1a" * 20 + "exit\r")
    time.sleep(1)
    assert not stopped(gate)
    assert cpu_seconds(gate) - start < 0.1
    assert t.quiet(0.3)
    assert "past-the-gate" not in "".join(t.rows())
