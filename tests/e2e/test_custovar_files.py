"""custovar's command line, /c writing the encoded file, and /p reading it, without a
terminal."""
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile

import pytest

from custovar_pty import CUSTOVAR, encode, gate_env, run, write_config

USAGE = [
    "",
    "\u00bbCustovar 2.0\u00ab \u221e a system access protection utility",
    "Copyright (c) 2026 the kvar authors. MIT License.",
    "",
    "Usage: CUSTOVAR <switch> <sourcefile> [targetfile]",
    " switches: /c {create encoded config file}",
    "              {targetfile required}",
    "           /p {do security check}",
    " note    : source & target must be different files or paths",
]


def temp_files(directory):
    return [n for n in os.listdir(directory) if n.endswith(".tmp")]


@pytest.fixture
def lists(tmp_path):
    (tmp_path / "list").write_bytes(b"alice,secret\r\nbob,pw\r\n")
    return tmp_path


@pytest.mark.parametrize("args", [
    [], ["/c"], ["/p"], ["/c", "list"], ["/p", "list", "x"], ["/c", "list", "a", "b"],
    ["/C", "list", "out"], ["/P", "list"], ["-c", "list", "out"], ["/c", "list", "list"],
    ["/c", "list", "./list"], ["/c", "list", "hard"], ["/c", "list", "soft"],
])
def test_usage_screen(lists, args):
    os.link(lists / "list", lists / "hard")
    os.symlink("list", lists / "soft")
    r = run(args, lists)
    assert (r.returncode, r.stdout) == (2, b"")
    assert r.stderr.decode().split("\n") == USAGE + [""]
    assert sorted(os.listdir(lists)) == ["hard", "list", "soft"]


def test_help_and_version(lists):
    r = run(["--help"], lists)
    assert (r.returncode, r.stdout.decode().split("\n")) == (0, USAGE + [""])
    r = run(["--version"], lists)
    assert (r.returncode, r.stdout.decode().split("\n")) == (0, USAGE[1:3] + [""])


def test_create_encodes_abc_into_a_private_file(tmp_path):
    (tmp_path / "abc").write_bytes(b"abc")
    r = run(["/c", "abc", "abc.cfg"], tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"Creating config file...done\n", b"")
    assert (tmp_path / "abc.cfg").read_bytes() == bytes([0x9D, 0x9E, 0x9F])
    assert stat.S_IMODE(os.stat(tmp_path / "abc.cfg").st_mode) == 0o600
    assert temp_files(tmp_path) == []


def test_create_then_check_round_trip(lists):
    assert run(["/c", "list", "gate.cfg"], lists).returncode == 0
    r = run(["/p", "gate.cfg"], lists, stdin=b"Bob\r\nbob\r\npw\r\n")
    assert r.returncode == 0
    assert r.stdout.decode().split("\n") == [
        "", "Login: ", "incorrect--please try again", "Login: ", "Password: ", "", ""]


def test_empty_source_gives_empty_file(tmp_path):
    (tmp_path / "empty").write_bytes(b"")
    assert run(["/c", "empty", "gate.cfg"], tmp_path).returncode == 0
    assert (tmp_path / "gate.cfg").read_bytes() == b""


@pytest.mark.parametrize("plain,accepted", [
    (b"u,p\r" * 50, True),
    (b"u,p\r" * 50 + b"unclosed", True),
    (b"u,p\r" * 51, False),
    (b"u,p\r\n" + b"\n" * (13005 - 5), True),
    (b"u,p\r\n" + b"\n" * (13006 - 5), False),
], ids=["50 pairs", "50 pairs and an open field", "51 pairs", "13005 bytes", "13006 bytes"])
def test_list_limits_leave_the_old_target(tmp_path, plain, accepted):
    (tmp_path / "list").write_bytes(plain)
    (tmp_path / "gate.cfg").write_bytes(b"old")
    r = run(["/c", "list", "gate.cfg"], tmp_path)
    if accepted:
        assert r.returncode == 0
        assert (tmp_path / "gate.cfg").read_bytes() == encode(plain)
    else:
        assert (r.returncode, r.stdout) == (1, b"Creating config file...\n")
        limit = ("is longer than 13005 bytes" if len(plain) > 13005 else
                 "holds more than 50 logins")
        assert r.stderr.decode() == f"The login list {limit}; nothing was written.\n"
        assert (tmp_path / "gate.cfg").read_bytes() == b"old"
    assert temp_files(tmp_path) == []


def test_existing_target_keeps_owner_and_mode(lists):
    target = lists / "gate.cfg"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    if os.geteuid() == 0:
        os.chown(target, 0, 65534)  # a group of another: kept as well
    before = os.stat(target)
    assert run(["/c", "list", "gate.cfg"], lists).returncode == 0
    after = os.stat(target)
    assert (after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)) == \
        (before.st_uid, before.st_gid, 0o640)
    assert after.st_ino != before.st_ino  # replaced, not rewritten in place


def test_symlinked_target_replaces_the_file_it_names(lists):
    (lists / "real").mkdir()
    (lists / "real" / "gate.cfg").write_bytes(b"old")
    os.symlink("real/gate.cfg", lists / "link")
    assert run(["/c", "list", "link"], lists).returncode == 0
    assert os.readlink(lists / "link") == "real/gate.cfg"
    assert (lists / "real" / "gate.cfg").read_bytes() == encode((lists / "list").read_bytes())
    assert temp_files(lists / "real") == []


@pytest.mark.parametrize("kind", ["read-only", "directory", "missing directory"])
def test_unwritable_target_fails_and_stays(lists, kind):
    target = lists / "gate.cfg"
    if kind == "read-only":
        target.write_bytes(b"old")
        os.chmod(target, 0o400)
    elif kind == "directory":
        target.mkdir()
    else:
        target = lists / "no" / "gate.cfg"
    r = run(["/c", "list", str(target)], lists)
    assert (r.returncode, r.stdout) == (1, b"Creating config file...\n")
    assert r.stderr.decode().startswith("Cannot write the config file")
    if kind == "read-only":
        assert target.read_bytes() == b"old"
    assert temp_files(lists) == []


def test_missing_source(tmp_path):
    for args in (["/c", "none", "gate.cfg"], ["/p", "none"]):
        r = run(args, tmp_path)
        assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"File not found.\n")
    assert os.listdir(tmp_path) == []


def test_check_of_a_directory_is_file_not_found(tmp_path):
    r = run(["/p", "."], tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"File not found.\n")


def test_long_encoded_file_is_keyed_by_its_whole_length(tmp_path):
    # Bytes past the first 13005 are not decoded, but they change the key.
    plain = b"alice,secret\r\n" + b"\n" * 13000
    write_config(tmp_path, plain)
    r = run(["/p", "gate.cfg"], tmp_path, stdin=b"alice\nsecret\n")
    assert r.returncode == 0


def test_check_reads_lines_from_a_pipe(tmp_path):
    write_config(tmp_path, b"alice,secret\r\n")
    assert run(["/p", "gate.cfg"], tmp_path, stdin=b"alice\nsecret\n").returncode == 0
    assert run(["/p", "gate.cfg"], tmp_path, stdin=b"alice\r\nsecret\r\n").returncode == 0


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None,
                    reason="needs root to run the gate as another user")
def test_directory_that_cannot_be_flushed_keeps_the_old_target():
    # A directory that may be written but not read cannot be opened to flush the rename:
    # the target must stay as it was, as the message says.
    directory = tempfile.mkdtemp(dir="/tmp")
    try:
        os.chmod(directory, 0o755)
        (pathlib.Path(directory) / "list").write_bytes(b"alice,secret\r\n")
        inner = pathlib.Path(directory) / "w"
        inner.mkdir()
        (inner / "gate.cfg").write_bytes(b"old")
        for path in (inner, inner / "gate.cfg"):
            os.chown(path, 65534, 65534)
        os.chmod(inner, 0o333)
        r = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                            CUSTOVAR, "/c", "list", "w/gate.cfg"], cwd=directory,
                           capture_output=True, env=gate_env(), timeout=10)
        os.chmod(inner, 0o755)
        assert r.returncode == 1
        assert r.stderr.decode().startswith("Cannot write the config file; it is unchanged")
        assert (inner / "gate.cfg").read_bytes() == b"old"
        assert temp_files(inner) == []
    finally:
        shutil.rmtree(directory)
