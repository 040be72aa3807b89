"""The console scripts rer_udarod and rer_udarod-tool: each runs the command of its name that
the package carries, with the package's models among those that load by name (importing
the package puts them in RER_UDAROD_MODELS)."""
import os
import sys

from . import __file__ as _package_file


def _run(command: str) -> None:
    path = os.path.join(os.path.dirname(_package_file), "bin", command)
    os.execv(path, [command] + sys.argv[1:])


def tagger() -> None:
    _run("rer_udarod")


def tool() -> None:
    _run("rer_udarod-tool")
