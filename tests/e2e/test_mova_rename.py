"""mova as its users run it: renames where the old name stands, and each failure explained."""
import os
import subprocess
import tempfile

import pytest

from kvar_bin import BIN, WINE, command, environment, lines, posix_only

MOVA = os.path.join(BIN, "mova")

USAGE = (
    "\n\u00bbMova 3.1\u00ab \u221e the file/directory renamer\n"
    "Copyright (c) 2026 the kvar authors. MIT License.\n\nUsage: MOVA [path]<oldname> <newname>\n"
)
DIRECTORY_NOT_FOUND = lines("Directory not found.\n").encode()
DESTINATION_EXISTS = lines("Destination already exists.\n").encode()
LONG_DIR = "d" * 150
LONG_NAME = "n" * 200


def run(*args, cwd=None, prefix=()):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("TERM", None)
    return subprocess.run([*prefix, *command("mova"), *args], capture_output=True, cwd=cwd,
                          env=environment(env))


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def read(path):
    with open(path) as f:
        return f.read()


def tree(root):
    """Every entry below root with what it holds: file text, link target, or 'dir'."""
    found = {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(top, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                found[rel] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                found[rel] = "dir"
            else:
                found[rel] = read(path)
    return found


@pytest.mark.parametrize("args", [[], ["a.txt"], ["a.txt", "b.txt", "c.txt"]],
                         ids=["none", "one", "three"])
def test_wrong_argument_count_shows_usage_and_renames_nothing(tmp_path, args):
    write(tmp_path / "a.txt", "a")
    r = run(*args, cwd=tmp_path)
    assert (r.returncode, r.stdout, r.stderr.decode()) == (2, b"", lines(USAGE))
    assert tree(tmp_path) == {"a.txt": "a"}


def test_help_and_version():
    h = run("--help")
    assert (h.returncode, h.stdout.decode()) == (0, lines(USAGE))
    v = run("--version")
    version = USAGE.split("\n", 1)[1].split("\n\n")[0] + "\n"
    assert (v.returncode, v.stdout.decode()) == (0, lines(version))


# arguments, then the entry that moves and where it lands, relative to the test directory
RENAMES = {
    "in place": (["a.txt", "b.txt"], "a.txt", "b.txt"),
    "within its directory": (["docs/a.txt", "b.txt"], "docs/a.txt", "docs/b.txt"),
    "into a subdirectory": (["docs/a.txt", "old/b.txt"], "docs/a.txt", "docs/old/b.txt"),
    "directory": (["docs/old", "new"], "docs/old", "docs/new"),
    "symbolic link itself": (["docs/link", "link2"], "docs/link", "docs/link2"),
    "absolute old name": (["{root}/docs/a.txt", "b.txt"], "docs/a.txt", "docs/b.txt"),
    "dotted path": (["./docs/../a.txt", "b.txt"], "a.txt", "b.txt"),
    "directory with trailing slashes": (["docs/old//", "new"], "docs/old", "docs/new"),
}


@pytest.mark.parametrize("case", RENAMES, ids=list(RENAMES))
def test_renames_where_the_old_name_stands(tmp_path, case):
    if WINE and case == "symbolic link itself":
        pytest.skip("POSIX only: Wine moves the file a symbolic link names, not the link")
    write(tmp_path / "a.txt", "a")
    write(tmp_path / "docs" / "a.txt", "docs a")
    write(tmp_path / "docs" / "old" / "inner", "inner")
    os.symlink("../a.txt", tmp_path / "docs" / "link")
    args, moved, landed = RENAMES[case]
    expected = {}
    for rel, what in tree(tmp_path).items():
        if rel == moved or rel.startswith(moved + "/"):
            rel = landed + rel[len(moved):]
        expected[rel] = what
    r = run(*[a.format(root=tmp_path) for a in args], cwd=tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert tree(tmp_path) == expected


def test_long_names_are_not_cut(tmp_path):
    write(tmp_path / LONG_DIR / LONG_NAME, "long")
    r = run(f"{LONG_DIR}/{LONG_NAME}", LONG_NAME + "x" * 50, cwd=tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert tree(tmp_path) == {LONG_DIR: "dir", f"{LONG_DIR}/{LONG_NAME + 'x' * 50}": "long"}


@pytest.mark.parametrize("destination", ["file", "empty directory"])
def test_existing_destination_is_left_alone(tmp_path, destination):
    write(tmp_path / "d" / "a.txt", "old")
    if destination == "file":
        write(tmp_path / "d" / "b.txt", "new")
    else:
        os.mkdir(tmp_path / "d" / "b.txt")
    before = tree(tmp_path)
    r = run("d/a.txt", "b.txt", cwd=tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", DESTINATION_EXISTS)
    assert tree(tmp_path) == before


@pytest.mark.parametrize("args", [["missing.txt", "b.txt"], ["nodir/a.txt", "b.txt"],
                                  ["a.txt", "nodir/b.txt"]],
                         ids=["old name", "directory of the old name", "directory of the new name"])
def test_missing_name_or_directory(tmp_path, args):
    write(tmp_path / "a.txt", "a")
    r = run(*args, cwd=tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", DIRECTORY_NOT_FOUND)
    assert tree(tmp_path) == {"a.txt": "a"}


@posix_only("every folder of Wine's Z: drive is one drive")
def test_across_file_systems(tmp_path):
    if not os.path.isdir("/dev/shm"):
        pytest.skip("no /dev/shm")
    if os.stat("/dev/shm").st_dev == os.stat(tmp_path).st_dev:
        pytest.skip("/dev/shm and the test directory are one file system")
    write(tmp_path / "a.txt", "a")
    target = os.path.join(tempfile.mkdtemp(dir="/dev/shm"), "b.txt")
    try:
        r = run("a.txt", target, cwd=tmp_path)  # no directory part: the name is taken as given
        assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"Cannot rename across drives.\n")
        assert tree(tmp_path) == {"a.txt": "a"} and not os.path.lexists(target)
        # a missing old name is missing, wherever the new name would go
        r = run("nothing", target, cwd=tmp_path)
        assert (r.returncode, r.stdout, r.stderr) == (1, b"", DIRECTORY_NOT_FOUND)
    finally:
        subprocess.run(["rm", "-rf", os.path.dirname(target)])


@posix_only("modes of a user other than Wine's own")
def test_permission_denied():
    shared = tempfile.mkdtemp(dir="/tmp")
    try:
        os.chmod(shared, 0o755)
        write(os.path.join(shared, "a.txt"), "a")
        if os.geteuid() == 0:
            prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        else:
            prefix = []
            os.chmod(shared, 0o555)
        r = run(os.path.join(shared, "a.txt"), "b.txt", prefix=prefix)
        assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"Access denied.\n")
        assert tree(shared) == {"a.txt": "a"}
    finally:
        os.chmod(shared, 0o755)
        subprocess.run(["rm", "-rf", shared])


@posix_only("the reason is the POSIX system's text")
def test_other_failures_name_the_system_reason(tmp_path):
    write(tmp_path / "a.txt", "a")
    r = run("a.txt", "x" * 300, cwd=tmp_path)  # longer than a name may be
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"Cannot rename: File name too long\n")
    assert tree(tmp_path) == {"a.txt": "a"}


@posix_only("the reason is the POSIX system's text")
def test_trailing_slash_on_a_file_names_the_system_reason(tmp_path):
    write(tmp_path / "a.txt", "a")
    r = run("a.txt/", "b.txt", cwd=tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"Cannot rename: Not a directory\n")
    assert tree(tmp_path) == {"a.txt": "a"}


@posix_only("a mount made in a user and mount namespace")
def test_read_only_file_system_is_named_as_such(tmp_path):
    """A private read-only mount, made in a user and mount namespace of the test's own."""
    script = ('mount -t tmpfs none "$1" && echo a > "$1/a.txt" && mount -o remount,ro "$1" '
              '&& exec "$2" "$1/a.txt" b.txt')
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", 'mount -t tmpfs none "$1"', "sh",
                            str(tmp_path)], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("no user and mount namespaces here")
    r = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", str(tmp_path), MOVA],
                       capture_output=True)
    assert (r.returncode, r.stdout, r.stderr) == (
        1, b"", b"Cannot rename: Read-only file system\n")
