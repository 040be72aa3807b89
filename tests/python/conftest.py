"""Shared fixtures of the Python tests: the repository's files, the built commands and the
held-out sentences with the command's output for them.

The tests import the rer_udarod found on sys.path (ctest puts the build's copy there; in a
virtual environment, the installed one). RER_UDAROD_BIN and RER_UDAROD_TOOL_BIN name the
commands to compare with (build/rer_udarod and build/rer_udarod-tool by default).
"""
import os
import struct
import subprocess

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(ROOT, "tests", "data")
MODEL = os.path.join(ROOT, "models", "en-brown-universal.bin")
LEXICON = os.path.join(ROOT, "models", "en-brown-universal.lex.bin")
TINY = os.path.join(DATA, "tiny.model")  # a text model: DT and NN
SHARED_SENTENCES = os.path.join(ROOT, "..", "shared", "conformance", "sentences.txt")


def command(variable, name):
    path = os.environ.get(variable) or os.path.join(ROOT, "build", name)
    if not os.access(path, os.X_OK):
        pytest.fail(f"{name} is not at {path}: build it, or set {variable}")
    return path


@pytest.fixture(scope="session")
def tagger_command():
    return command("RER_UDAROD_BIN", "rer_udarod")


@pytest.fixture(scope="session")
def tool_command():
    return command("RER_UDAROD_TOOL_BIN", "rer_udarod-tool")


def run(args, stdin=b""):
    done = subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout


@pytest.fixture(scope="session")
def heldout():
    """The held-out Brown sentences as the tagger reads them (bytes, one a line): those of
    tests/data, and the shared conformance data's when it is there."""
    with open(os.path.join(DATA, "brown-heldout-20.txt"), "rb") as f:
        lines = [b" ".join(pair.rsplit(b"/", 1)[0] for pair in line.split())
                 for line in f.read().splitlines()]
    if os.path.exists(SHARED_SENTENCES):
        with open(SHARED_SENTENCES, "rb") as f:
            lines += f.read().splitlines()
    return b"".join(line + b"\n" for line in lines)


def tokens(line):
    """A line's tokens as the tagger splits it: only the space separates."""
    return [token for token in line.split(b" ") if token]


def tagged_line(words, tags):
    """The tagger's output line for a sentence."""
    return b" ".join(w + b"/" + t.encode() for w, t in zip(words, tags)) + b"\n"


def cat_lexicon_without_tags(label_count):
    """A binary lexicon whose one word, "cat", has no tag: a sentence with "cat" cannot be
    tagged. Two slots, "cat" in slot 1 (its hash's home), the other empty."""
    header = struct.pack("<4I", 0xBFFE1253, 16, 2, label_count)
    slots = bytearray(20)
    slots[14], slots[15], slots[16] = 3, 0, 36  # word length, tag count, word offset
    return header + bytes(slots) + b"cat"
