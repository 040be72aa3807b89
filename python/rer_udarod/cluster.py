"""Tagging a corpus of many files on a Dask cluster (dask.bag over distributed).

    from distributed import Client
    from rer_udarod.cluster import tag_files
    with Client("tcp://scheduler:8786") as client:
        report = tag_files(client, ["a.txt", "b.txt"], ["a.tagged", "b.tagged"],
                           "/models/en-brown-universal.bin")

Each input is cut into blocks of whole lines; the workers read their blocks, tag them with a
Tagger each worker process loads once (a binary model is mapped: its pages are shared by the
workers of one machine) and send the tagged lines back; the client writes each output in the
order of its input, byte for byte what `rer_udarod MODEL [LEXICON] < input` writes. The
inputs and the model must be at the same absolute paths on every worker (shared storage, or a
copy on each machine); only the client writes.
"""

from __future__ import annotations

import os
from typing import NamedTuple, Optional, Sequence, Union

Path = Union[str, "os.PathLike[str]"]

_taggers: dict = {}


class Failure(NamedTuple):
    """A sentence that could not be tagged: its file, its line (from 1) and the message. Its
    output line is empty, as in the command."""
    path: str
    line: int
    message: str


class Report(NamedTuple):
    sentences: int
    tokens: int
    failures: list


def _tagger(model: str, lexicon: Optional[str]):
    # One Tagger per worker process and model: the tasks of a worker share it.
    key = (model, lexicon)
    tagger = _taggers.get(key)
    if tagger is None:
        from . import Tagger
        tagger = _taggers[key] = Tagger(model, lexicon)
    return tagger


def read_block(path: str, start: int, end: int) -> list[bytes]:
    """The lines (without their newline) that begin at a byte in [start, end) of the file."""
    with open(path, "rb") as f:
        if start > 0:
            f.seek(start - 1)
            f.readline()  # the rest of the line that began before the block
        lines = []
        while f.tell() < end:
            line = f.readline()
            if not line:
                break
            lines.append(line[:-1] if line.endswith(b"\n") else line)
    return lines


def tag_lines(tagger, lines: Sequence[bytes], threads: int = 1):
    """The tagger's output for `lines` (bytes, one sentence each, without newlines), the
    token count, and (index, message) for each line that could not be tagged."""
    sentences = [[token for token in line.split(b" ") if token] for line in lines]
    tags = tagger.tag_many(sentences, threads=threads, errors="none")
    out = []
    failures = []
    for i, (words, labels) in enumerate(zip(sentences, tags)):
        if labels is None:
            try:
                tagger.tag(words)
            except ValueError as error:
                failures.append((i, str(error)))
            out.append(b"\n")
            continue
        out.append(b" ".join(w + b"/" + t.encode() for w, t in zip(words, labels)) + b"\n")
    return b"".join(out), sum(map(len, sentences)), failures


def _tag_block(block, model: str, lexicon: Optional[str], threads: int):
    path, start, end = block
    lines = read_block(path, start, end)
    text, tokens, failures = tag_lines(_tagger(model, lexicon), lines, threads)
    return text, len(lines), tokens, failures


def blocks_of(path: str, block_size: int) -> list[tuple[str, int, int]]:
    """The byte ranges a file is cut into (at least one, for an empty file)."""
    size = os.path.getsize(path)
    return [(path, start, min(start + block_size, size))
            for start in range(0, max(size, 1), block_size)]


def tag_files(client, inputs: Sequence[Path], outputs: Sequence[Path], model: Path,
              lexicon: Optional[Path] = None, *, block_size: int = 4 << 20,
              threads: int = 1) -> Report:
    """Tags each input file into its output file on the cluster of `client`
    (a distributed.Client), in blocks of about `block_size` bytes of whole lines, each
    tagged on `threads` threads of its worker. Returns the sentence and token counts and the
    sentences that could not be tagged."""
    import dask.bag

    if len(inputs) != len(outputs):
        raise ValueError("tag_files wants one output for each input")
    if block_size < 1:
        raise ValueError("block_size must be at least 1")
    inputs = [os.path.abspath(os.fspath(p)) for p in inputs]
    model = os.path.abspath(os.fspath(model))
    lexicon = None if lexicon is None else os.path.abspath(os.fspath(lexicon))
    # Fails here, on the client, for a model that cannot be used or an input that is missing.
    _tagger(model, lexicon)
    blocks = [block for path in inputs for block in blocks_of(path, block_size)]
    bag = dask.bag.from_sequence(blocks, npartitions=len(blocks))
    parts = client.compute(bag.map(_tag_block, model, lexicon, threads).to_delayed())
    sentences = tokens = 0
    failures = []
    index = 0
    for source, output in zip(inputs, outputs):
        line = 0
        temporary = os.fspath(output) + ".part"
        with open(temporary, "wb") as out:
            while index < len(blocks) and blocks[index][0] == source:
                [(text, lines, count, failed)] = parts[index].result()
                parts[index].release()
                out.write(text)
                failures += [Failure(source, line + i + 1, message) for i, message in failed]
                line += lines
                sentences += lines
                tokens += count
                index += 1
        os.replace(temporary, output)
    return Report(sentences, tokens, failures)
