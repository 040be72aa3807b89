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

The outputs follow the commands' rules: each is written to a temporary file of a name of its
own beside it, renamed over it when complete (a symbolic link's target is written, and the
link stays; a device or a FIFO is written directly); an output that is a folder, the same
file as an input, the model or the lexicon, or the same file as another output is refused
before anything is tagged.
"""

from __future__ import annotations

import contextlib
import errno
import os
import stat
import tempfile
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


def _stat(path: str) -> Optional[os.stat_result]:
    try:
        return os.stat(path)
    except OSError:
        return None


def _output_targets(outputs: Sequence[Path], read: Sequence[str]) -> list[str]:
    """The file each output writes (through symbolic links), after refusing an output that
    is a folder, that is the same file as one of `read` or as another output."""
    read_files = [(path, info) for path in read if (info := _stat(path)) is not None]
    targets = []
    written: dict = {}
    for output in outputs:
        shown = os.fsdecode(os.fspath(output))
        target = os.path.realpath(output)
        info = _stat(target)
        if info is not None and stat.S_ISDIR(info.st_mode):
            raise IsADirectoryError(errno.EISDIR, f'ERROR: cannot write "{shown}": it is a '
                                    "folder; give the path of a file to write", shown)
        # Only a regular file is replaced; a device or a FIFO given twice is the caller's.
        if info is None or stat.S_ISREG(info.st_mode):
            key = target if info is None else (info.st_dev, info.st_ino)
            if key in written:
                raise ValueError(f'ERROR: the output "{shown}" is the same file as the output '
                                 f'"{written[key]}": give each input its own output')
            written[key] = shown
        for path, read_info in read_files:
            if (info is not None and stat.S_ISREG(info.st_mode)
                    and (read_info.st_dev, read_info.st_ino) == (info.st_dev, info.st_ino)):
                raise ValueError(f'ERROR: the output "{shown}" is the same file as the input '
                                 f'"{path}": writing it would destroy what is read; give '
                                 "another output path")
        targets.append(target)
    return targets


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


@contextlib.contextmanager
def _output_file(target: str):
    """A file to write `target` through: a temporary file of a name of its own beside it,
    renamed over it when the block ends well and removed when it does not. A device or a
    FIFO is written directly."""
    info = _stat(target)
    if info is not None and not stat.S_ISREG(info.st_mode):
        with open(target, "wb") as out:
            yield out
        return
    folder, name = os.path.split(target)
    fd, temporary = tempfile.mkstemp(prefix=name + ".tmp-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as out:
            yield out
            out.flush()
            # mkstemp makes the file private; the output is as readable as any other file.
            os.fchmod(fd, 0o666 & ~_umask())
            os.fsync(fd)
        os.replace(temporary, target)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def tag_files(client, inputs: Sequence[Path], outputs: Sequence[Path], model: Path,
              lexicon: Optional[Path] = None, *, block_size: int = 4 << 20,
              threads: int = 1) -> Report:
    """Tags each input file into its output file on the cluster of `client`
    (a distributed.Client), in blocks of about `block_size` bytes of whole lines, each
    tagged on `threads` threads of its worker. Returns the sentence and token counts and the
    sentences that could not be tagged.

    Raises before tagging anything: IsADirectoryError for an output that is a folder,
    ValueError for an output that is the same file as an input, the model, the lexicon or
    another output (also through links). Each output is written whole, through a temporary
    file beside it, or not at all."""
    import dask.bag

    if len(inputs) != len(outputs):
        raise ValueError("tag_files wants one output for each input")
    if block_size < 1:
        raise ValueError("block_size must be at least 1")
    inputs = [os.path.abspath(os.fspath(p)) for p in inputs]
    model = os.path.abspath(os.fspath(model))
    lexicon = None if lexicon is None else os.path.abspath(os.fspath(lexicon))
    targets = _output_targets(outputs, inputs + [model] + ([lexicon] if lexicon else []))
    # Fails here, on the client, for a model that cannot be used or an input that is missing.
    _tagger(model, lexicon)
    per_input = [blocks_of(path, block_size) for path in inputs]
    blocks = [block for path_blocks in per_input for block in path_blocks]
    bag = dask.bag.from_sequence(blocks, npartitions=len(blocks))
    parts = client.compute(bag.map(_tag_block, model, lexicon, threads).to_delayed())
    sentences = tokens = 0
    failures = []
    index = 0
    for source, target, path_blocks in zip(inputs, targets, per_input):
        line = 0
        with _output_file(target) as out:
            for _ in path_blocks:
                [(text, lines, count, failed)] = parts[index].result()
                parts[index].release()
                out.write(text)
                failures += [Failure(source, line + i + 1, message) for i, message in failed]
                line += lines
                sentences += lines
                tokens += count
                index += 1
    return Report(sentences, tokens, failures)
