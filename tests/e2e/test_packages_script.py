"""scripts/packages.sh against stand-ins for the package tools: an index that cannot be
updated stops the script, and apt's helpers get a temporary folder they can write."""
import os
import stat
import subprocess

import pytest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts/packages.sh")

# apt-get as it behaves when a source cannot be fetched: a warning and status 0, unless
# asked to take any fetch failure as an error. Every call is logged with its TMPDIR.
APT_GET = """#!/bin/sh
mode=$(stat -c %a "$TMPDIR" 2>/dev/null || echo none)
echo "$1 tmp=$mode" >> "$LOG"
if [ "$1" = update ]; then
  if [ "$FETCH" = fails ]; then
    case " $* " in
      *" --error-on=any "*) echo "E: Failed to fetch" >&2; exit 100 ;;
    esac
    echo "W: Failed to fetch" >&2
  fi
fi
exit 0
"""


@pytest.fixture
def tools(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    stubs = {"apt-get": APT_GET, "dpkg-query": "#!/bin/sh\nexit 1\n", "id": "#!/bin/sh\necho 0\n"}
    for name, text in stubs.items():
        (bin_dir / name).write_text(text)
        (bin_dir / name).chmod(0o755)
    (tmp_path / "apt-tmp").mkdir()
    return tmp_path


def need(tools, fetch):
    env = dict(os.environ, PATH=f"{tools / 'bin'}:/usr/bin:/bin", LOG=str(tools / "log"),
               FETCH=fetch, KVAR_APT_TMP=str(tools / "apt-tmp"))
    r = subprocess.run(["bash", "-c", f'source "{SCRIPT}"; need_packages some-package; echo went on'],
                       env=env, capture_output=True, text=True)
    log = (tools / "log").read_text().split("\n")[:-1] if (tools / "log").exists() else []
    return r, log


def test_a_failed_update_stops_before_installing(tools):
    r, log = need(tools, "fails")
    assert r.returncode != 0 and "went on" not in r.stdout
    assert "apt-get update failed" in r.stderr
    assert [line.split()[0] for line in log] == ["update"]


def test_apt_gets_a_temporary_folder_it_can_write_and_it_is_removed(tools):
    r, log = need(tools, "works")
    assert (r.returncode, r.stdout) == (0, "went on\n")
    assert log == ["update tmp=1777", "install tmp=1777"]
    assert os.listdir(tools / "apt-tmp") == []
