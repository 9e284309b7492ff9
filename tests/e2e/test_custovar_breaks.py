"""Breaks, the halted state and the ways out of it, on a terminal."""
import os
import shutil
import signal
import tempfile
import time

import pytest

from custovar_pty import Terminal, child_of, cpu_seconds, term, write_config  # noqa: F401

PLAIN = b"alice,secret\r\n"


@pytest.fixture
def config(tmp_path):
    write_config(tmp_path, PLAIN)
    return tmp_path


def assert_halted(t, pid=None):
    """Alive after keys and breaks, without using the processor, showing nothing more."""
    pid = t.child.pid if pid is None else pid
    before = t.rows()
    start = cpu_seconds(pid)
    t.send("typed\x03\x1c\x1a\x18more\r")
    time.sleep(2)
    assert cpu_seconds(pid) - start < 0.1
    assert os.path.exists(f"/proc/{pid}") and open(f"/proc/{pid}/stat").read().split()[2] != "Z"
    assert t.quiet(0.3)
    assert t.rows() == before


@pytest.mark.parametrize("key", ["\x03", "\x1c"], ids=["Ctrl-C", "Ctrl-backslash"])
def test_break_at_the_login_prompt(config, term, key):
    t = term(Terminal.gate, ["/p", "gate.cfg"], config)
    t.expect("Login: ")
    t.send("ali")
    t.expect("ali")
    t.send(key)
    t.expect("System shutdown")
    assert t.rows(1, 4) == ["", "Login: ali^C", "System shutdown", ""]
    assert_halted(t)


def test_burst_of_breaks_halts_once_and_stays(config, term):
    t = term(Terminal.gate, ["/p", "gate.cfg"], config)
    t.expect("Login: ")
    t.send("\x03" * 5)
    t.expect("System shutdown")
    assert_halted(t)


def test_break_at_the_password_prompt(config, term):
    t = term(Terminal.gate, ["/p", "gate.cfg"], config)
    t.expect("Login: ")
    t.send("alice\r")
    t.expect("Password: ")
    t.send("sec\x03")
    t.expect("System shutdown")
    assert t.rows(1, 5) == ["", "Login: alice", "Password: ^C", "System shutdown", ""]


def test_break_during_create(tmp_path, term):
    # The source is a FIFO without writer, so that the run waits in the middle of /c.
    os.mkfifo(tmp_path / "list")
    t = term(Terminal.gate, ["/c", "list", "gate.cfg"], tmp_path)
    time.sleep(0.3)
    t.send("\x03")
    t.expect("System shutdown")
    assert "^C" in "".join(t.rows())
    assert_halted(t)
    assert not (tmp_path / "gate.cfg").exists()


def test_suspend_key_does_nothing(config, term):
    t = term(Terminal.gate, ["/p", "gate.cfg"], config)
    t.expect("Login: ")
    t.send("al\x1aice\r")
    t.expect("Password: ")
    t.send("\x1asecret\r")
    assert t.finish() == (0, None)


def test_remapped_interrupt_key_is_the_break(config, term):
    t = term(Terminal.shell, "stty intr ^X; exec custovar /p gate.cfg", config)
    t.expect("Login: ")
    t.send("a\x03b")  # Ctrl-C is now an ordinary control key
    t.expect("ab")
    t.send("\x18")
    t.expect("System shutdown")
    assert t.row(2) == "Login: ab^C"


def test_halted_with_input_from_dev_null(config, term):
    t = term(Terminal.shell, "exec custovar /p gate.cfg </dev/null", config)
    t.expect("Maximum 3 attempts failed - System shutdown")
    assert_halted(t)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGKILL], ids=["SIGTERM", "SIGKILL"])
def test_end_of_the_halt_leaves_no_typed_key(config, term, sig):
    # The settings come back after SIGKILL only by stty sane; the keys typed while halted
    # must be gone all the same.
    script = ("stty -g > before; custovar /p gate.cfg; echo rc=$?; stty -g > after; "
              "stty sane; IFS= read -r -t 1 line; echo \"got=[$line]\"")
    t = term(Terminal.shell, script, config)
    t.expect("Login: ")
    t.send("alice\x03")
    t.expect("System shutdown")
    gate = child_of(t.child.pid)
    t.send("ls -l\r")
    time.sleep(0.3)
    os.kill(gate, sig)
    t.expect(r"rc=(\d+)")
    assert int(t.child.match.group(1)) == 128 + sig
    t.expect(r"got=\[(.*)\]")
    assert t.child.match.group(1) == b""
    t.finish()
    if sig != signal.SIGKILL:
        assert (config / "before").read_text() == (config / "after").read_text()


@pytest.mark.parametrize("sig", [signal.SIGUSR1, signal.SIGALRM], ids=["SIGUSR1", "SIGALRM"])
def test_other_ending_signal_restores_the_terminal(config, term, sig):
    t = term(Terminal.shell, "stty -g > before; custovar /p gate.cfg; echo rc=$?; "
             "stty -g > after", config)
    t.expect("Login: ")
    t.send("\x03")
    t.expect("System shutdown")
    os.kill(child_of(t.child.pid), sig)
    t.expect(r"rc=(\d+)")
    assert int(t.child.match.group(1)) == 128 + sig
    t.finish()
    assert (config / "before").read_text() == (config / "after").read_text()


def test_sighup_ends_the_halt(config, term):
    t = term(Terminal.gate, ["/p", "gate.cfg"], config)
    t.expect("Login: ")
    t.send("\x03")
    t.expect("System shutdown")
    t.kill(sig=signal.SIGHUP)
    assert t.finish() == (None, signal.SIGHUP)


def test_hang_up_at_a_prompt(config, term):
    t = term(Terminal.gate, ["/p", "gate.cfg"], config)
    t.expect("Login: ")
    t.send("ali")
    t.expect("ali")
    # Only the master side is closed; pexpect must send no signal of its own.
    t.child.ptyproc.fileobj.close()
    deadline = time.time() + 5
    pid, status = 0, 0
    while pid == 0 and time.time() < deadline:
        pid, status = os.waitpid(t.child.pid, os.WNOHANG)
        time.sleep(0.02)
    t.child.closed = t.child.ptyproc.terminated = True
    assert pid == t.child.pid, "the gate outlived its terminal"
    assert os.WIFSIGNALED(status) or os.WEXITSTATUS(status) != 0


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None,
                    reason="needs root to run the gate as another user")
def test_no_core_dump_and_no_attaching(term):
    directory = tempfile.mkdtemp(dir="/tmp")
    try:
        os.chmod(directory, 0o755)
        os.chmod(write_config(directory, PLAIN), 0o644)
        t = term(Terminal.shell, "exec setpriv --reuid=nobody --regid=nogroup --clear-groups "
                 "custovar /p gate.cfg", directory)
        t.expect("Login: ")
        pid = t.child.pid
        with open(f"/proc/{pid}/limits") as f:
            core = [line.split()[4:6] for line in f if line.startswith("Max core file size")]
        assert core == [["0", "0"]]
        # The proc files of a process that may not be dumped or traced belong to root,
        # not to the user it runs as.
        with open(f"/proc/{pid}/status") as f:
            uid = [line.split()[1] for line in f if line.startswith("Uid:")]
        assert uid == ["65534"]
        assert os.stat(f"/proc/{pid}/status").st_uid == 0
    finally:
        shutil.rmtree(directory)
