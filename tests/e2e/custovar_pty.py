"""Helpers for driving custovar on a pseudo-terminal and reading its screen."""
import os
import signal
import subprocess
import time

import pexpect
import pyte
import pytest

BIN_DIR = os.environ.get("KVAR_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
CUSTOVAR = os.path.join(BIN_DIR, "custovar")


def gate_env():
    env = dict(os.environ)
    env.update(TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env["PATH"] = os.path.abspath(BIN_DIR) + ":" + env.get("PATH", "/usr/bin:/bin")
    # The gate forbids being traced, and LeakSanitizer needs to trace the process at its
    # exit: leak checks cannot run on it (they still run for the unit tests).
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    return env


def encode(plain):
    key = 255 - len(plain) % 256
    return bytes(b ^ key for b in plain)


def write_config(directory, plain):
    """Writes the encoded form of the plain list and returns its path."""
    path = os.path.join(directory, "gate.cfg")
    with open(path, "wb") as f:
        f.write(encode(plain))
    return path


def run(args, cwd, stdin=b""):
    return subprocess.run([CUSTOVAR] + args, cwd=cwd, input=stdin, capture_output=True,
                          env=gate_env(), timeout=10)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def default_signals():
    """Python ignores SIGPIPE and SIGXFSZ; a program started from a login has neither
    ignored."""
    for sig in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(sig, signal.SIG_DFL)


class Terminal:
    """A program on a pseudo-terminal, its output fed into a screen picture."""

    def __init__(self, program, args, cwd, rows=24, cols=80):
        self.screen = pyte.Screen(cols, rows)
        self._stream = pyte.ByteStream(self.screen)
        self.child = pexpect.spawn(program, args, cwd=cwd, env=gate_env(),
                                   dimensions=(rows, cols), timeout=5,
                                   preexec_fn=default_signals)
        self.child.logfile_read = self

    @classmethod
    def gate(cls, args, cwd, **kw):
        return cls(CUSTOVAR, args, cwd, **kw)

    @classmethod
    def shell(cls, script, cwd, **kw):
        return cls("/bin/bash", ["-c", script], cwd, **kw)

    # pexpect's log of what it read: every byte goes to the screen.
    def write(self, data):
        self._stream.feed(data)

    def flush(self):
        pass

    def expect(self, pattern, timeout=5):
        return self.child.expect(pattern, timeout=timeout)

    def send(self, keys):
        if isinstance(keys, str):
            keys = keys.encode()
        self.child.send(keys)

    def keys(self, *parts, pause=0.25):
        """Sends the parts one by one with a pause, so that a lone Esc stays alone."""
        for part in parts:
            self.send(part)
            time.sleep(pause)

    def rows(self, first=1, last=None):
        lines = [line.rstrip() for line in self.screen.display]
        return lines[first - 1:last]

    def row(self, n):
        return self.screen.display[n - 1].rstrip()

    def quiet(self, seconds=0.5):
        """True when nothing more is written within `seconds`."""
        try:
            self.child.expect(r"[^\r\n]", timeout=seconds)
            return False
        except pexpect.TIMEOUT:
            return True

    def finish(self):
        self.child.expect(pexpect.EOF)
        self.child.close()
        return self.child.exitstatus, self.child.signalstatus

    def kill(self, pid=None, sig=signal.SIGTERM):
        os.kill(self.child.pid if pid is None else pid, sig)

    def close(self):
        if self.child.isalive():
            self.child.close(force=True)


def child_of(pid):
    """The process id of the one child of `pid`, waiting for it to appear."""
    deadline = time.time() + 5
    while time.time() < deadline:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            kids = f.read().split()
        if kids:
            return int(kids[0])
        time.sleep(0.05)
    raise AssertionError("no child process")


@pytest.fixture
def term():
    """Starts Terminal.gate or Terminal.shell programs and closes them after the test."""
    opened = []

    def start(factory, *args, **kw):
        t = factory(*args, **kw)
        opened.append(t)
        return t

    yield start
    for t in opened:
        t.close()
