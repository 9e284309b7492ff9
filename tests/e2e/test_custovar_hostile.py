"""custovar's files under attack: names planted by a second user, config files that are no
regular file, lists from pipes, and a /c killed half-way."""
import os
import shutil
import signal
import socket
import stat
import subprocess
import tempfile

import pytest

from custovar_pty import CUSTOVAR, encode, gate_env, run

PLAIN = b"alice,secret\r\n"
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
NOBODY = 65534

needs_second_user = pytest.mark.skipif(
    os.geteuid() != 0 or shutil.which("setpriv") is None,
    reason="needs root to act as a second user")


def leftovers(directory):
    return [n for n in os.listdir(directory) if n.endswith(".tmp")]


@pytest.fixture
def shared():
    """A folder like /tmp: sticky and writable by everyone, reachable by the second user."""
    directory = tempfile.mkdtemp(dir="/tmp")
    os.chmod(directory, 0o1777)
    yield directory
    shutil.rmtree(directory)


def as_nobody(script, cwd):
    subprocess.run(AS_NOBODY + ["sh", "-c", script], cwd=cwd, check=True, timeout=10)


@needs_second_user
@pytest.mark.parametrize("plant,message", [
    ("touch gate.cfg; chmod 666 gate.cfg", "belongs to another user"),
    ("ln -s \"$PWD/private\" gate.cfg", "symbolic link"),
    ("ln -s \"$PWD/nothing\" gate.cfg", "symbolic link"),
], ids=["empty file", "link to a file of root's", "link to nothing"])
def test_name_planted_by_another_user_is_refused(shared, plant, message):
    with open(os.path.join(shared, "list"), "wb") as f:
        f.write(PLAIN)
    with open(os.path.join(shared, "private"), "wb") as f:
        f.write(b"root's own")
    as_nobody(plant, shared)
    before = sorted(os.listdir(shared))
    r = run(["/c", "list", "gate.cfg"], shared)
    assert (r.returncode, r.stdout) == (1, b"Creating config file...\n")
    assert len(r.stderr.splitlines()) == 1 and message in r.stderr.decode()
    assert sorted(os.listdir(shared)) == before
    with open(os.path.join(shared, "private"), "rb") as f:
        assert f.read() == b"root's own"
    planted = os.lstat(os.path.join(shared, "gate.cfg"))
    assert planted.st_uid == NOBODY
    if stat.S_ISREG(planted.st_mode):
        assert planted.st_size == 0


def test_link_to_nothing_is_refused(tmp_path):
    (tmp_path / "list").write_bytes(PLAIN)
    os.symlink("nothing", tmp_path / "gate.cfg")
    r = run(["/c", "list", "gate.cfg"], tmp_path)
    assert (r.returncode, r.stdout) == (1, b"Creating config file...\n")
    assert b"symbolic link to nothing" in r.stderr
    assert sorted(os.listdir(tmp_path)) == ["gate.cfg", "list"]


@needs_second_user
def test_second_users_own_names_keep_working(shared):
    """The user who runs /c may write a new file, a file of its own and through a link of its
    own, in a shared folder too."""
    as_nobody("printf 'alice,secret\\r\\n' > list; mkdir own; echo old > own/gate.cfg; "
              "chmod 640 own/gate.cfg; ln -s own/gate.cfg link", shared)
    for target in ("new.cfg", "link"):
        r = subprocess.run(AS_NOBODY + [CUSTOVAR, "/c", "list", target], cwd=shared,
                           capture_output=True, env=gate_env(), timeout=10)
        assert (r.returncode, r.stderr) == (0, b"")
    for name, mode in (("new.cfg", 0o600), ("own/gate.cfg", 0o640)):
        st = os.stat(os.path.join(shared, name))
        assert (st.st_uid, stat.S_IMODE(st.st_mode)) == (NOBODY, mode)
        with open(os.path.join(shared, name), "rb") as f:
            assert f.read() == encode(PLAIN)
    assert os.readlink(os.path.join(shared, "link")) == "own/gate.cfg"
    assert leftovers(shared) == leftovers(os.path.join(shared, "own")) == []


def make_socket(path):
    s = socket.socket(socket.AF_UNIX)
    s.bind(str(path))
    return s


@pytest.mark.parametrize("kind", ["fifo", "/dev/zero", "/dev/urandom", "socket"])
def test_check_takes_a_regular_file_only(tmp_path, kind):
    name, sock = kind, None
    if kind == "fifo":
        os.mkfifo(tmp_path / "fifo")
    elif kind == "socket":
        sock = make_socket(tmp_path / "socket")
    try:
        # A FIFO without writer would hold the open, a device the read, for ever.
        r = run(["/p", name], tmp_path, stdin=b"alice\nsecret\n")
    finally:
        if sock is not None:
            sock.close()
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"File not found.\n")


def test_list_from_a_pipe_never_touches_the_disk(tmp_path):
    r = run(["/c", "/dev/stdin", "gate.cfg"], tmp_path, stdin=PLAIN)
    assert (r.returncode, r.stdout) == (0, b"Creating config file...done\n")
    assert (tmp_path / "gate.cfg").read_bytes() == encode(PLAIN)
    assert run(["/p", "gate.cfg"], tmp_path, stdin=b"alice\nsecret\n").returncode == 0


def test_endless_list_is_refused_as_too_long(tmp_path):
    r = run(["/c", "/dev/zero", "gate.cfg"], tmp_path)
    assert (r.returncode, r.stdout) == (1, b"Creating config file...\n")
    assert b"longer than 13005 bytes" in r.stderr
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("kind", ["fifo", "/dev/null"])
def test_target_that_is_no_regular_file_is_refused(tmp_path, kind):
    (tmp_path / "list").write_bytes(PLAIN)
    target = "/dev/null"
    if kind == "fifo":
        target = "fifo"
        os.mkfifo(tmp_path / "fifo")
    r = run(["/c", "list", target], tmp_path)
    assert (r.returncode, r.stdout) == (1, b"Creating config file...\n")
    assert sorted(os.listdir(tmp_path)) == sorted(["list"] + (["fifo"] if kind == "fifo" else []))


@pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace to kill at a call")
@pytest.mark.parametrize("call", ["write", "fsync"])
@pytest.mark.parametrize("old", [None, b"old"], ids=["new target", "existing target"])
def test_kill_half_way_leaves_no_copy_of_the_list(tmp_path, call, old):
    """SIGKILL cannot be caught: the new content must have no name until it is complete."""
    try:
        os.close(os.open(tmp_path, os.O_TMPFILE | os.O_WRONLY, 0o600))
    except OSError as e:
        pytest.skip(f"the file system makes no file without a name: {e}")
    (tmp_path / "list").write_bytes(PLAIN)
    if old is not None:
        (tmp_path / "gate.cfg").write_bytes(old)
    # The first write is "Creating config file..." on standard output; the second the list.
    when = 2 if call == "write" else 1
    r = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={call}",
                        "-e", f"inject={call}:signal=KILL:when={when}",
                        CUSTOVAR, "/c", "list", "gate.cfg"],
                       cwd=tmp_path, capture_output=True, env=gate_env(), timeout=10)
    if r.returncode not in (-signal.SIGKILL, 128 + signal.SIGKILL) and \
            r.stderr.startswith(b"strace:"):
        pytest.skip("strace cannot trace here: " + r.stderr.decode(errors="replace"))
    assert r.returncode in (-signal.SIGKILL, 128 + signal.SIGKILL)
    assert sorted(os.listdir(tmp_path)) == (["list"] if old is None else ["gate.cfg", "list"])
    if old is not None:
        assert (tmp_path / "gate.cfg").read_bytes() == old
