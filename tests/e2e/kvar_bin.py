"""Where the built programs are and how to start them. KVAR_BIN names their folder; a
Windows build sets KVAR_WINE too, and each program is then its .exe, started by Wine."""
import os

import pytest

BIN = os.environ.get("KVAR_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
WINE = os.environ.get("KVAR_WINE", "")

# The line end that the programs write on this system.
EOL = "\r\n" if WINE else "\n"

# What Wine needs of the test's own environment, kept when a test starts a program with few
# variables of its own.
WINE_VARIABLES = ["WINEPREFIX", "WINESERVER", "WINELOADER", "WINEDLLOVERRIDES", "HOME", "USER"]

# A case that checks a POSIX-only behaviour is skipped under Wine: posix_only("reason").
def posix_only(reason):
    return pytest.mark.skipif(bool(WINE), reason="POSIX only: " + reason)


def command(program):
    """The argument list that starts `program`."""
    if WINE:
        return [WINE, os.path.join(BIN, program + ".exe")]
    return [os.path.join(BIN, program)]


def environment(env):
    """`env` for a started program; under Wine with the prefix and no display."""
    if not WINE:
        return env
    env = dict(env)
    for name in WINE_VARIABLES:
        if name in os.environ:
            env.setdefault(name, os.environ[name])
    env["WINEDEBUG"] = "-all"
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def lines(text):
    """`text`, written with "\\n", as the programs write it on this system."""
    return text.replace("\n", EOL)
