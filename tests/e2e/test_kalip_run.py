"""kalip end to end: the built program on real files, in a zone with daylight saving time
and in UTC."""

import os
import pwd
import random
import shutil
import stat
import subprocess
import tempfile
import time

import pytest

from kvar_bin import EOL, WINE, command, environment, lines, posix_only

KALIP = os.path.join(os.environ.get("KVAR_BIN", "build/bin"), "kalip")
ZONES = ["Europe/Berlin", "UTC"]
NOTICE = "Copyright (c) 2026 the kvar authors. MIT License."
USAGE = (
    "\n"
    "\u00bbKalip 3.1\u00ab \u221e the file date/time modifier\n"
    f"{NOTICE}\n"
    "\n"
    "Usage: KALIP [path]<filename> <[date]+[time]>\n"
    " date: MM-DD-YY {MM 1..12, DD 1..31, YY 80..99\n"
    " time: HH:NN    {HH 0..23, NN 0..59}\n"
)
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
NOT_FOUND = lines("File not found.\n").encode()
DATE_ERROR = lines("Error in date or time.\n").encode()
# Windows keeps file times in ticks of 100 nanoseconds.
TICK_NS = 100 if WINE else 1


def landed(nanos):
    """The nanoseconds of a stamp as the system keeps them."""
    return nanos - nanos % TICK_NS


@pytest.fixture(params=ZONES)
def tz(request):
    """The zone of the run, set in this process too so that expected times agree."""
    old = os.environ.get("TZ")
    os.environ["TZ"] = request.param
    time.tzset()
    yield request.param
    if old is None:
        del os.environ["TZ"]
    else:
        os.environ["TZ"] = old
    time.tzset()


@pytest.fixture
def shared_dir():
    """A directory that an unprivileged user can enter and write (tmp_path cannot)."""
    path = tempfile.mkdtemp(dir="/tmp", prefix="kalip-e2e-")
    os.chmod(path, 0o777)
    yield path
    shutil.rmtree(path, ignore_errors=True)


def run(args, cwd, tz, prefix=(), timeout=20, lang="C.UTF-8"):
    env = {"PATH": "/usr/bin:/bin", "TZ": tz, "LC_ALL": lang}
    return subprocess.run(
        list(prefix) + command("kalip") + list(args),
        cwd=cwd,
        env=environment(env),
        capture_output=True,
        timeout=timeout,
    )


def local_epoch(fields):
    """Seconds since the epoch of a local (year, month, day, hour, minute, second)."""
    return int(time.mktime(tuple(fields) + (0, 0, -1)))


def exists_locally(fields):
    return tuple(time.localtime(local_epoch(fields))[:6]) == tuple(fields)


def make(path, fields=(2021, 6, 15, 8, 9, 7), nanos=123456789, atime_ns=10**9 + 5):
    with open(path, "w") as f:
        f.write("x")
    set_mtime(path, fields, nanos, atime_ns)
    return path


def set_mtime(path, fields, nanos=123456789, atime_ns=10**9 + 5):
    os.utime(path, ns=(atime_ns, local_epoch(fields) * 10**9 + nanos))


def stamp_of(path):
    """(local fields, nanoseconds) of the modification time."""
    st = os.stat(path)
    return tuple(time.localtime(st.st_mtime_ns // 10**9)[:6]), st.st_mtime_ns % 10**9


def mtime_ns(path):
    return os.lstat(path).st_mtime_ns


# --- the command line -------------------------------------------------------------------


@pytest.mark.parametrize(
    "args", [[], ["*"], ["*", "12-24-93", "17:45", "x"], ["a", "b", "c", "d", "e"]]
)
def test_wrong_argument_count_shows_exactly_the_usage_screen(tmp_path, args):
    make(tmp_path / "a.txt")
    before = mtime_ns(tmp_path / "a.txt")
    r = run(args, tmp_path, "UTC")
    assert (r.returncode, r.stdout, r.stderr.decode()) == (2, b"", lines(USAGE))
    assert mtime_ns(tmp_path / "a.txt") == before


def test_help_version_and_ascii_locale(tmp_path):
    r = run(["--help"], tmp_path, "UTC")
    assert (r.returncode, r.stdout.decode(), r.stderr) == (0, lines(USAGE), b"")
    r = run(["--version"], tmp_path, "UTC")
    assert (r.returncode, r.stdout.decode()) == (0, lines("".join(USAGE.splitlines(True)[1:3])))
    if WINE:
        pytest.skip("POSIX only: the locale chooses the characters")
    r = run([], tmp_path, "UTC", lang="C")
    assert r.stderr.decode().split(EOL)[1] == ">>Kalip 3.1<< oo the file date/time modifier"


@pytest.mark.parametrize(
    "args",
    [
        ["nothing*", "12-24-93"],
        ["nothing*", "xx"],  # the stamps are not looked at when nothing matches
        ["nothing*", "12-24-93", "12-24-93"],
        ["nodir/*", "12-24-93"],
        ["a.txt/*", "12-24-93"],
    ],
)
def test_no_match_and_missing_directory_say_file_not_found(tmp_path, args):
    make(tmp_path / "a.txt")
    r = run(args, tmp_path, "UTC")
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", NOT_FOUND)


@pytest.mark.parametrize(
    "stamps",
    [
        ["02-29-97"], ["13-01-94"], ["16-01-94"], ["4-31-93"], ["24:00"], ["10:60"],
        ["10:30:15"], ["12-24"], ["1993"], ["1-1-1979"], ["1-1-2108"], ["12-24-93x"],
        ["12-24-93", "01-01-94"], ["10:00", "11:00"], ["12-24-93", "1993"], ["x", "10:00"],
    ],
)
def test_malformed_stamp_writes_one_line_and_changes_nothing(tmp_path, tz, stamps):
    names = [f"f{i}.txt" for i in range(5)]
    for name in names:
        make(tmp_path / name)
    (tmp_path / "sub.txt").mkdir()  # a first match that cannot be opened does not hide it
    before = {n: mtime_ns(tmp_path / n) for n in names}
    r = run(["*.txt"] + stamps, tmp_path, tz)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", DATE_ERROR)
    assert {n: mtime_ns(tmp_path / n) for n in names} == before


# --- the stamp -------------------------------------------------------------------------


def test_date_keeps_time_of_day_and_time_keeps_date_and_seconds(tmp_path, tz):
    make(tmp_path / "a.txt", (2021, 6, 15, 8, 9, 7), 123456789, atime_ns=10**9 + 5)
    r = run(["a.txt", "12-24-93"], tmp_path, tz)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert stamp_of(tmp_path / "a.txt") == ((1993, 12, 24, 8, 9, 7), landed(123456789))
    r = run(["a.txt", "17:45"], tmp_path, tz)
    assert r.returncode == 0
    assert stamp_of(tmp_path / "a.txt") == ((1993, 12, 24, 17, 45, 7), landed(123456789))
    if WINE:
        pytest.skip("POSIX only: under Wine a run sets the file's access time")
    assert os.stat(tmp_path / "a.txt").st_atime_ns == 10**9 + 5  # the access time stays


@pytest.mark.parametrize(
    "stamps,same_as",
    [
        (["17:45", "12-24-93"], ["12-24-93", "17:45"]),
        (["1-2-93"], ["01-02-93"]),
        (["$0A:$1E"], ["10:30"]),
        (["12-05-1994"], ["12-05-94"]),
        (["12-24-00"], ["12-24-2000"]),
        ([" 3- 4- 95", " 9: 05"], ["03-04-1995", "09:05"]),
        ([":30"], ["00:30"]),
        (["10:"], ["10:00"]),
    ],
)
def test_equivalent_stamps_give_the_same_result(tmp_path, tz, stamps, same_as):
    make(tmp_path / "a.txt")
    make(tmp_path / "b.txt")
    assert run(["a.txt"] + stamps, tmp_path, tz).returncode == 0
    assert run(["b.txt"] + same_as, tmp_path, tz).returncode == 0
    assert stamp_of(tmp_path / "a.txt") == stamp_of(tmp_path / "b.txt")
    assert stamp_of(tmp_path / "a.txt") != ((2021, 6, 15, 8, 9, 7), 123456789)


@pytest.mark.parametrize(
    "stamp,date",
    [("12-05-1994", (1994, 12, 5)), ("12-24-00", (2000, 12, 24)), ("02-29-96", (1996, 2, 29)),
     ("12-24-79", (2079, 12, 24)), ("12-31-2107", (2107, 12, 31))],
)
def test_years(tmp_path, tz, stamp, date):
    make(tmp_path / "a.txt")
    r = run(["a.txt", stamp], tmp_path, tz)
    assert (r.returncode, r.stderr) == (0, b"")
    assert stamp_of(tmp_path / "a.txt") == (date + (8, 9, 7), landed(123456789))


# --- the search ------------------------------------------------------------------------


@posix_only("a FIFO and a symbolic link among the matches")
def test_hidden_read_only_directory_and_fifo(tmp_path, tz):
    for name in ["plain", ".hidden", "ro"]:
        make(tmp_path / name)
    os.chmod(tmp_path / "ro", 0o444)  # kept even for root
    os.mkdir(tmp_path / "sub")
    os.mkfifo(tmp_path / "pipe")
    os.symlink("plain", tmp_path / "link")
    kept = {n: mtime_ns(tmp_path / n) for n in ["ro", "sub", "pipe"]}
    r = run(["*", "12-24-93"], tmp_path, tz, timeout=10)  # a FIFO opened would block
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert stamp_of(tmp_path / "plain")[0][:3] == (1993, 12, 24)
    assert stamp_of(tmp_path / ".hidden")[0][:3] == (1993, 12, 24)
    assert {n: mtime_ns(tmp_path / n) for n in kept} == kept
    assert stat.S_IMODE(os.stat(tmp_path / "ro").st_mode) == 0o444


@posix_only("letter case counts in names")
def test_star_dot_star_takes_names_without_dot_and_case_counts(tmp_path, tz):
    make(tmp_path / "noext")
    make(tmp_path / "UPPER.TXT")
    assert run(["*.*", "12-24-93"], tmp_path, tz).returncode == 0
    assert stamp_of(tmp_path / "noext")[0][:3] == (1993, 12, 24)
    make(tmp_path / "UPPER.TXT")
    r = run(["*.txt", "12-24-93"], tmp_path, tz)
    assert (r.returncode, r.stderr) == (1, NOT_FOUND)


def test_pattern_with_directory_changes_only_that_directory(tmp_path, tz):
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "deeper").mkdir()
    make(tmp_path / "a.txt")
    make(tmp_path / "sub" / "a.txt")
    make(tmp_path / "sub" / "deeper" / "a.txt")
    outside = [tmp_path / "a.txt", tmp_path / "sub" / "deeper" / "a.txt"]
    before = [mtime_ns(p) for p in outside]
    r = run(["sub/*", "12-24-93"], tmp_path, tz)  # "." and ".." of sub are passed over
    assert (r.returncode, r.stderr) == (0, b"")
    assert stamp_of(tmp_path / "sub" / "a.txt")[0][:3] == (1993, 12, 24)
    assert [mtime_ns(p) for p in outside] == before
    r = run([str(tmp_path / "sub" / "a.txt"), "1-1-01"], "/", tz)
    assert stamp_of(tmp_path / "sub" / "a.txt")[0][:3] == (2001, 1, 1)


def test_long_name(tmp_path, tz):
    name = "n" * 80 + "-" + "m" * 120 + ".txt"
    make(tmp_path / name)
    assert run([name, "12-24-93"], tmp_path, tz).returncode == 0
    assert run(["n*", "17:45"], tmp_path, tz).returncode == 0
    assert stamp_of(tmp_path / name) == ((1993, 12, 24, 17, 45, 7), landed(123456789))


# --- files that keep their stamp with a line --------------------------------------------


def needs_root():
    if WINE:
        pytest.skip("POSIX only: another user's files, seen as that user")
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv")


def test_file_of_another_user_is_named_and_the_others_are_stamped(shared_dir, tz):
    needs_root()
    nobody = pwd.getpwnam("nobody")
    mine = make(os.path.join(shared_dir, "mine.txt"))
    os.chown(mine, nobody.pw_uid, nobody.pw_gid)
    other = make(os.path.join(shared_dir, "other.txt"))
    os.chmod(other, 0o666)  # writable, but only its owner may set its times
    before = mtime_ns(other)
    r = run(["*.txt", "12-24-93"], shared_dir, tz, prefix=AS_NOBODY)
    lines = r.stderr.decode().splitlines()
    assert r.returncode == 1
    assert len(lines) == 1 and lines[0].startswith("other.txt: "), lines
    assert mtime_ns(other) == before
    assert stamp_of(mine)[0][:3] == (1993, 12, 24)


def test_unwritable_file_is_named_but_own_read_only_file_is_silent(shared_dir, tz):
    needs_root()
    nobody = pwd.getpwnam("nobody")
    own_ro = make(os.path.join(shared_dir, "own-ro.txt"))
    os.chown(own_ro, nobody.pw_uid, nobody.pw_gid)
    os.chmod(own_ro, 0o444)
    locked = make(os.path.join(shared_dir, "locked.txt"))
    os.chmod(locked, 0o644)
    before = [mtime_ns(own_ro), mtime_ns(locked)]
    r = run(["*.txt", "17:45"], shared_dir, tz, prefix=AS_NOBODY)
    assert r.returncode == 1
    assert r.stderr.decode() == lines("locked.txt: Access denied\n")
    assert [mtime_ns(own_ro), mtime_ns(locked)] == before


def test_time_skipped_by_spring_change_is_named(tmp_path, tz):
    if tz == "UTC":
        pytest.skip("UTC has no skipped times")
    day = make(tmp_path / "day.txt", (2024, 3, 31, 12, 0, 5))
    eve = make(tmp_path / "eve.txt", (2024, 3, 30, 12, 0, 5))
    before = mtime_ns(day)
    r = run(["*.txt", "02:30"], tmp_path, tz)
    lines = r.stderr.decode().splitlines()
    assert r.returncode == 1
    assert len(lines) == 1 and lines[0].startswith("day.txt: "), lines
    assert mtime_ns(day) == before
    assert stamp_of(eve) == ((2024, 3, 30, 2, 30, 5), landed(123456789))
    # The line names the file as the pattern reaches it, directory part included.
    r = run([os.path.join(tmp_path.name, "d*.txt"), "02:30"], tmp_path.parent, tz)
    assert r.returncode == 1
    assert r.stderr.decode().startswith(f"{tmp_path.name}/day.txt: ")
    assert mtime_ns(day) == before
    # Moving a file's 02:30 onto that day is refused the same way.
    r = run(["eve.txt", "3-31-24"], tmp_path, tz)
    assert r.returncode == 1
    assert r.stderr.decode().startswith("eve.txt: ")
    assert stamp_of(eve) == ((2024, 3, 30, 2, 30, 5), landed(123456789))


# A local time that the clocks pass twice, and its earlier instant (from Python's zoneinfo).
REPEATED = {
    "Europe/Berlin": ("10-27-24", "02:30", 1729989000),
    "America/New_York": ("11-03-24", "01:30", 1730611800),
    "Australia/Lord_Howe": ("04-07-24", "01:45", 1712414700),  # a 30-minute change
}


@pytest.mark.parametrize("zone", REPEATED)
def test_a_repeated_local_time_is_its_earlier_instant_for_every_file(tmp_path, zone):
    if not os.path.exists(os.path.join("/usr/share/zoneinfo", zone)):
        pytest.skip(f"no zone file for {zone}")
    if WINE and zone == "Australia/Lord_Howe":
        pytest.skip("Wine's zone for Lord Howe has a daylight change of an hour, not 30 minutes")
    date, clock, earlier = REPEATED[zone]
    # 12:00 UTC in January and in July: one stamp in daylight saving time, one not
    for name, epoch in (("january.txt", 1705320000), ("july.txt", 1719835200)):
        (tmp_path / name).write_text("x")
        os.utime(tmp_path / name, ns=(10**9, epoch * 10**9 + 5))
    r = run(["*.txt", date, clock], tmp_path, zone)
    assert (r.returncode, r.stderr) == (0, b"")
    assert [mtime_ns(tmp_path / n) for n in ("january.txt", "july.txt")] == [
        earlier * 10**9 + landed(5)] * 2


@posix_only("a mount made in a user and mount namespace")
def test_read_only_file_system_is_named_as_such(tmp_path):
    """A private read-only mount, made in a user and mount namespace of the test's own."""
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", 'mount -t tmpfs none "$1"', "sh",
                            str(tmp_path)], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("no user and mount namespaces here")
    script = ('mount -t tmpfs none "$1" && echo a > "$1/a.txt" && mount -o remount,ro "$1" '
              '&& cd "$1" && exec "$2" a.txt 10:00')
    r = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", str(tmp_path),
                        os.path.abspath(KALIP)], capture_output=True, env={"TZ": "UTC"})
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"a.txt: Read-only file system\n")


# --- property: accepted stamps land exactly as given -------------------------------------


def written(value, rng, year=False):
    if year and 1980 <= value < 2080 and rng.random() < 0.5:
        value %= 100
    return rng.choice(["{}", "{:02d}", "${:X}", "${:x}", "  {}", "+{}"]).format(value)


def test_random_stamps_land_exactly(tmp_path, tz):
    if WINE and tz != "UTC":
        pytest.skip("POSIX only: the zone's history; Windows has one daylight rule for all years")
    rng = random.Random(f"kalip-{tz}")
    path = tmp_path / "p.txt"
    for _ in range(120):
        base = time.localtime(rng.randrange(0, 3_900_000_000))
        nanos = rng.randrange(10**9)
        make(path, tuple(base[:6]), nanos)
        base_fields, _ = stamp_of(path)
        y, mo, d = rng.randrange(1980, 2108), rng.randrange(1, 13), rng.randrange(1, 32)
        h, mi = rng.randrange(24), rng.randrange(60)
        date = "-".join([written(mo, rng), written(d, rng), written(y, rng, year=True)])
        clock = f"{written(h, rng)}:{written(mi, rng)}"
        kind = rng.choice(["date", "time", "both", "both-reversed"])
        stamps = {"date": [date], "time": [clock], "both": [date, clock],
                  "both-reversed": [clock, date]}[kind]
        real_date = d <= [31, 29 if (y % 4 == 0 and y % 100 != 0) or y % 400 == 0 else 28,
                          31, 30, 31, 30, 31, 31, 30, 31, 30, 31][mo - 1]
        before = mtime_ns(path)
        r = run(["p.txt"] + stamps, tmp_path, tz)
        if kind != "time" and not real_date:
            assert (r.returncode, r.stderr) == (1, DATE_ERROR), stamps
            assert mtime_ns(path) == before
            continue
        want = list(base_fields)
        if kind != "time":
            want[0:3] = [y, mo, d]
        if kind != "date":
            want[3:5] = [h, mi]
        if not exists_locally(want):
            assert r.returncode == 1 and r.stderr.decode().startswith("p.txt: "), stamps
            assert mtime_ns(path) == before
            continue
        assert (r.returncode, r.stderr) == (0, b""), stamps
        assert stamp_of(path) == (tuple(want), landed(nanos)), stamps
