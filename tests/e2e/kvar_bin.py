"""Where the built programs are and how to start them. KVAR_BIN names their folder; a
Windows build sets KVAR_WINE too, and each program is then its .exe, started by Wine."""
import os

BIN = os.environ.get("KVAR_BIN", os.path.join(os.path.dirname(__file__), "../../build/bin"))
WINE = os.environ.get("KVAR_WINE", "")


def command(program):
    """The argument list that starts `program`."""
    if WINE:
        return [WINE, os.path.join(BIN, program + ".exe")]
    return [os.path.join(BIN, program)]
