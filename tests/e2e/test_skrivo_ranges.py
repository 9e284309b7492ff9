"""skrivo on a file large enough to be scanned by several threads at once."""
import os
import random
import shutil
import subprocess

import pexpect
import pytest

BIN = os.environ.get("KVAR_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
SKRIVO = os.path.join(BIN, "skrivo")
CPUS = sorted(os.sched_getaffinity(0))
# LeakSanitizer cannot run under a tracer; the sanitizer build otherwise adds its own report.
ENV = dict(os.environ, LC_ALL="C.UTF-8", ASAN_OPTIONS="detect_leaks=0")
ENV.pop("TERM", None)

needs_cpus = pytest.mark.skipif(len(CPUS) < 2, reason="one processor: no second thread")


def can_trace():
    if shutil.which("strace") is None:
        return False
    probe = subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True)
    return probe.returncode == 0


needs_strace = pytest.mark.skipif(not can_trace(), reason="strace cannot trace here")


@pytest.fixture(scope="module")
def big(tmp_path_factory):
    """About 6 MB of text that a range can start anywhere in: lines ended by CR LF, LF or a
    lone CR, lines longer than 80 printable bytes, words, numbers and runs of marks."""
    rng = random.Random(12)
    pieces = [b"word", b"Stra\xe1e", b"caf\x82", b"1994", b"3.14", b"?!", b"...", b" ", b" ",
              b"\t", b"\r\n", b"\n", b"\r", b"-"]
    weights = [9, 1, 1, 1, 1, 1, 1, 12, 12, 1, 2, 1, 1, 1]
    data = b"".join(rng.choices(pieces, weights, k=1_300_000))
    data += b"x" * 3_000 + b"\r"  # a long last line that ends in a lone CR
    path = tmp_path_factory.mktemp("ranges") / "big.txt"
    path.write_bytes(data)
    return os.path.realpath(path)  # as strace names it when it picks the file's reads


def run(argv):
    return subprocess.run(argv, capture_output=True, env=ENV)


@needs_cpus
def test_threads_report_what_one_thread_reports(big):
    one = run(["taskset", "-c", str(CPUS[0]), SKRIVO, big])
    assert one.returncode == 0 and one.stderr == b""
    assert b"done" in one.stdout
    for cpus in (CPUS[:2], CPUS[:3], CPUS):
        many = run(["taskset", "-c", ",".join(map(str, cpus)), SKRIVO, big])
        assert (many.returncode, many.stdout, many.stderr) == (0, one.stdout, b""), cpus


@needs_cpus
@needs_strace
def test_read_failure_in_a_range_gives_no_report(big):
    # The second read of the file in every range fails; a single pass would not read by
    # position at all.
    r = run(["strace", "-f", "-qq", "-o", "/dev/null", "-P", big, "-e", "trace=pread64",
             "-e", "inject=pread64:error=EIO:when=2", SKRIVO, big])
    assert r.returncode == 1
    assert r.stdout.startswith(b"\nAnalyzing (") and b"done" not in r.stdout
    assert r.stderr == b"Read error: Input/output error\n"


@needs_cpus
@needs_strace
def test_interrupt_key_during_the_threaded_scan_ends_by_sigint(big):
    # Every read is held up for a second, so that the scan is still running at the key.
    env = dict(ENV, TERM="xterm")
    argv = ["-f", "-qq", "-o", "/dev/null", "-P", big, "-e", "trace=pread64",
            "-e", "inject=pread64:delay_enter=1000000", SKRIVO, big]
    child = pexpect.spawn("strace", argv, env=env, dimensions=(24, 80))
    try:
        child.expect_exact("...")
        child.sendintr()
        child.expect(pexpect.EOF, timeout=30)
        child.close()
        assert child.signalstatus == 2
        assert "done" not in child.before.decode()
        assert "^C" in child.before.decode()
    finally:
        child.close(force=True)
