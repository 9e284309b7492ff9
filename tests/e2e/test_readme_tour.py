"""The README's tour runs as written: every command of it, in order, in one shell, and each
prints exactly what the README shows after it (standard output and error together, as on a
terminal)."""
import os
import re
import subprocess

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../README.md")
BIN = os.path.abspath(os.environ.get("KVAR_BIN", os.path.join(os.path.dirname(__file__),
                                                              "../../build/bin")))
SEPARATOR = "\x1e"  # written between two commands' outputs; no program prints it


def tour():
    """[(command, expected output)] of the first code block after the tour's heading."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## A short tour\n"):]
    block = re.search(r"\n```[a-z]*\n(.*?)\n```\n", section, re.S).group(1)
    steps = []
    for line in block.split("\n"):
        if line.startswith("$ "):
            steps.append([line[2:], ""])
        else:
            assert steps, "the tour starts with a command"
            steps[-1][1] += line + "\n"
    return steps


def test_the_tour_prints_what_the_readme_shows(tmp_path):
    steps = tour()
    assert steps[0][0] == 'export PATH="$PWD/build/bin:$PATH"'
    assert steps[1][0] == 'cd "$(mktemp -d)"'
    # The tour starts at the top of a repository whose build is the one under test.
    top = tmp_path / "top"
    (top / "build").mkdir(parents=True)
    (top / "build" / "bin").symlink_to(BIN)
    scratch = tmp_path / "scratch"  # where the tour's mktemp makes its folder
    scratch.mkdir()
    # the separator keeps the command's status for an `echo $?` after it
    script = "".join(f"{command}\nstatus=$?; printf '{SEPARATOR}'; (exit $status)\n"
                     for command, _ in steps)
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "TMPDIR": str(scratch),
           "LC_ALL": "C.UTF-8", "TZ": "UTC",
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
    r = subprocess.run(["bash", "-c", script], cwd=top, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=60)
    shown = r.stdout.decode("utf-8").split(SEPARATOR)
    assert len(shown) == len(steps) + 1, shown
    for (command, expected), got in zip(steps, shown):
        assert got == expected, f"$ {command}"
    # everything the tour made is in its own scratch folder
    assert os.listdir(top) == ["build"]
    assert len(os.listdir(scratch)) == 1
