"""rer_udarod: a fast part-of-speech tagger (linear-chain CRFs, CRF++ models).

    >>> import rer_udarod
    >>> tagger = rer_udarod.Tagger("models/en-brown-universal.bin")
    >>> tagger.tag("The cat sat on the mat .".split(" "))
    ['DET', 'NOUN', 'VERB', 'ADP', 'DET', 'NOUN', '.']

`Tagger` loads a model (a CRF++ text model or a binary one, by path or as bytes) with an
optional lexicon, and tags tokenized sentences or raw text:

    >>> [(w.text, w.tag) for s in tagger("I can't. Go!") for w in s.words]
    [('I', 'PRON'), ("can't", 'VERB'), ('.', '.'), ('Go', 'VERB'), ('!', '.')]

`read_conllu` reads a CoNLL-U file's word-tag pairs; `train`, `compile_model` and
`compile_lexicon` `train`, `compile_model` and `compile_lexicon` run the commands of
`rer_udarod-tool` of the same names. Failures raise `ValueError` (input that is malformed or
an option out of range) or `OSError` (a file that cannot be read or written) with the
commands' messages.
"""

from __future__ import annotations

import errno
import os
import stat
import warnings
from typing import Iterable, Optional, Sequence, Union

from ._rer_udarod import HAS_TRAINER, TaggerCore, __version__, _run_command
from .text import Sentence, Token, Word, conllu_blocks, read_conllu

# The installed package's models load by name (Tagger("en")), after the user's own folders.
os.environ["RER_UDAROD_MODELS"] = os.pathsep.join(filter(None, [os.environ.get(
    "RER_UDAROD_MODELS"), os.path.join(os.path.dirname(os.path.abspath(__file__)), "models")]))

__all__ = ["Tagger", "Sentence", "Token", "Word", "read_conllu", "train", "compile_model",
           "compile_lexicon", "HAS_TRAINER", "__version__"]

Path = Union[str, "os.PathLike[str]"]
Token = Union[str, bytes]


class Tagger:
    """A loaded model (with its lexicon) that tags tokenized sentences.

    `model` is the path of a CRF++ text model or of a binary model, or the bytes of one
    (bytes, bytearray, memoryview; copied); `lexicon` the path of a text or binary lexicon.
    Raises OSError when a file cannot be read, ValueError when it holds no usable model or
    lexicon; the load's warnings come as UserWarning and stay in `warnings`.

    Taggers of the same unchanged files in one process share one loaded model, and a binary
    model is mapped, not read: making a Tagger again, or unpickling one, costs little. A
    Tagger pickles as the absolute paths of its files (or its model's bytes), for processes
    that see the same files. Replace a file in use by renaming a new one over it: one cut
    short in place makes the call that finds it so, and every later call, raise OSError
    ('ERROR: crf model "PATH" changed while in use: ...'); make a new Tagger then. (The
    library's SIGBUS handler, installed at the first load, does this and passes any other
    SIGBUS on; faulthandler enabled after that load takes the signal first and ends the
    process.) A path with a NUL byte in it raises ValueError.

    A token is a str (tagged as its UTF-8 bytes) or bytes. The calls that tag one sentence
    hold the GIL, so threads may share a Tagger; `tag_many` releases it and tags on several
    threads. Each call raises ValueError, with the tagger's message, for a sentence it cannot
    tag (a word its lexicon gives no tag of the model, a sentence too long).
    """

    __slots__ = ("_core", "__weakref__")

    def __init__(self, model: Union[Path, bytes, bytearray, memoryview],
                 lexicon: Optional[Path] = None) -> None:
        self._core = TaggerCore(model, lexicon)

    @property
    def labels(self) -> list[str]:
        """The model's tags, in its order (that of `marginals`)."""
        return self._core.labels

    @property
    def model_path(self) -> Optional[str]:
        """The model's absolute path; None for a model from bytes."""
        return self._core.model_path

    @property
    def lexicon_path(self) -> Optional[str]:
        """The lexicon's absolute path, or None."""
        return self._core.lexicon_path

    @property
    def warnings(self) -> list[str]:
        """The warnings the load gave ("WARNING: ..." lines), in order."""
        return self._core.warnings

    def tag(self, tokens: Sequence[Token]) -> list[str]:
        """The best tags of a sentence, one per token."""
        return self._core.tag(tokens)

    def tag_many(self, sentences: Iterable[Sequence[Token]], *, threads: int = 1,
                 errors: str = "raise") -> list[Optional[list[str]]]:
        """The tags of each sentence, in order, tagged without the GIL on `threads` threads
        (0: one per core; at most 256), each with its own state over the shared model. A
        sentence that cannot be tagged raises ValueError naming it (errors="raise") or gives
        None (errors="none"). Threads that cannot be started raise OSError."""
        return self._core.tag_many(sentences, threads=threads, errors=errors)

    def marginals(self, tokens: Sequence[Token]) -> list[list[float]]:
        """Each token's marginal probability of every tag, in the order of `labels`: each
        row sums to 1, over the tag sequences the lexicon allows."""
        return self._core.marginals(tokens)

    def probability(self, tokens: Sequence[Token]) -> float:
        """The probability of the best tag sequence (that of `tag`), as CRF++ computes it."""
        return self._core.probability(tokens)

    def nbest(self, tokens: Sequence[Token], n: int) -> list[tuple[list[str], float]]:
        """The `n` most probable tag sequences, best first, as (tags, probability); fewer
        when fewer exist."""
        return self._core.nbest(tokens, n)

    def tag_pairs(self, tokens: Sequence[Token]) -> list[tuple[Token, str]]:
        """(token, tag) for each token of a sentence, as NLTK's taggers give them."""
        return list(zip(tokens, self._core.tag(tokens)))

    def tokenize(self, text: Union[str, bytes], *,
                 tokenizer: Optional[str] = None) -> list[Sentence]:
        """The sentences of raw text, as `rer_udarod-tool tag --raw` cuts it: a blank line
        ends a paragraph, a line end inside one is white space. `tokenizer` is "ud", "brown",
        "neutral", "french", "welsh" or None for the model's (by its catalogue language:
        "french" for French, "welsh" for Welsh, "neutral" for others but English; else Brown's
        for Brown's universal tags, else UD's)."""
        return [Sentence._from_core(s, False) for s in self._core.tokenize(text, tokenizer)]

    def annotate(self, text: Union[str, bytes], *, probabilities: bool = False,
                 tokenizer: Optional[str] = None) -> list[Sentence]:
        """The sentences of raw text (as `tokenize` cuts it) with each word's tag and, with
        `probabilities`, each tag's marginal and each sentence's probability. A sentence that
        cannot be tagged has `tagged` False and the tagger's message in `error`;
        `probabilities` with a model whose cost-factor is not positive raises ValueError."""
        return [Sentence._from_core(s, True)
                for s in self._core.annotate(text, probabilities, tokenizer)]

    __call__ = annotate

    def annotate_many(self, texts: Iterable[Union[str, bytes]], *, threads: int = 1,
                      probabilities: bool = False,
                      tokenizer: Optional[str] = None) -> list[list[Sentence]]:
        """`annotate` of each text, in order, without the GIL on `threads` threads (0: one
        per core; at most 256)."""
        return [[Sentence._from_core(s, True) for s in sentences]
                for sentences in self._core.annotate_many(texts, threads, probabilities,
                                                          tokenizer)]

    def tag_conllu(self, input: Path, output: Path, *, column: str = "upos",
                   threads: int = 1) -> None:
        """Tags a CoNLL-U file as `rer_udarod-tool tag` does, its word lines' `column`
        ("upos" or "xpos") set to their tags and every other byte kept, and writes it to
        `output`. Raises OSError when a file cannot be read or written, ValueError (with the
        tagger's message) for malformed input or a sentence that cannot be tagged; then
        nothing is written."""
        shown, blocks = conllu_blocks(input, column)
        tagged = self._core.tag_many([[f for f, _, _ in words] for _, _, words in blocks],
                                     threads=threads, errors="none")
        pieces = []
        for (block, line, words), tags in zip(blocks, tagged):
            if tags is None:
                # tag_many kept no message: tagging the sentence again gives it.
                message = "ERROR: the sentence could not be tagged"
                try:
                    self._core.tag([f for f, _, _ in words])
                except ValueError as error:
                    message = str(error)
                raise ValueError(f'{message} (the sentence at line {line} of "{shown}")')
            at = 0
            for (_, begin, end), tag in zip(words, tags):
                pieces += [block[at:begin], tag.encode("utf-8")]
                at = end
            pieces.append(block[at:])
        with open(output, "wb") as file:
            file.write(b"".join(pieces))

    def __reduce__(self):
        return (Tagger, self._core.__getstate__())

    def __repr__(self) -> str:
        return repr(self._core)



def _command_path(path: Path) -> str:
    # Every path stays a path: "-" (standard input or output for the command) and names that
    # begin with "-" (options) are given as "./-...".
    text = os.fsdecode(os.fspath(path))
    if "\0" in text:
        # Python's own words: the command would read the path cut at the NUL.
        raise ValueError("embedded null byte")
    if text.startswith("-"):
        text = os.path.join(".", text)
    return text


def _stat(path: str) -> Optional[os.stat_result]:
    try:
        return os.stat(path)
    except OSError:
        return None


def _written(before: Optional[os.stat_result], output: str) -> bool:
    # The commands write a regular file by renaming a new one over it: a new inode. A device
    # or a FIFO is written in place.
    after = _stat(output)
    if after is None:
        return False
    if not stat.S_ISREG(after.st_mode) or before is None:
        return True
    return ((before.st_dev, before.st_ino, before.st_mtime_ns, before.st_ctime_ns)
            != (after.st_dev, after.st_ino, after.st_mtime_ns, after.st_ctime_ns))


def _run(name: str, args: list[str], inputs: list[str], output: str, echo: bool = False) -> str:
    before = _stat(output)
    status, out, err = _run_command(name, args, echo)
    messages = err.decode("utf-8", "surrogateescape")
    lines = messages.splitlines()
    for line in lines:
        if line.startswith("WARNING: "):
            warnings.warn(line, UserWarning, stacklevel=3)
    if status == 0 and _written(before, output):
        return messages
    if status == 0:
        # A command that ends well without its file (it read an argument as a request for
        # its help, say) did not do what was asked.
        said = (out + err).decode("utf-8", "surrogateescape").strip().splitlines()
        raise ValueError(f'ERROR: {name} wrote no "{output}"'
                         + (f": it said {said[0]!r}" if said else ""))
    errors = "\n".join(line for line in lines if line.startswith("ERROR")) or messages.strip()
    if status == 1:
        # A file that cannot be read, or an output folder that cannot be written, is the
        # system's failure; anything else is the input's.
        for path in inputs:
            try:
                with open(path, "rb"):
                    pass
            except OSError as error:
                raise OSError(error.errno, errors, path) from None
        folder = os.path.dirname(os.path.abspath(output))
        if f'"{output}"' in errors and not os.path.isdir(folder):
            raise FileNotFoundError(errno.ENOENT, errors, output)
        if f'"{output}"' in errors and not os.access(folder, os.W_OK | os.X_OK):
            raise PermissionError(errno.EACCES, errors, output)
    raise ValueError(errors)


def compile_model(model: Path, output: Path, *, fill: Optional[float] = None) -> None:
    """Writes the binary form of a text model (`rer_udarod-tool compile-model`).

    `fill` is how full the compiler makes the hash table (0.35 by default, at most 0.9).
    The output is written whole or not at all. Raises ValueError or OSError, also when the
    command wrote no output; ValueError for a path with a NUL byte in it.
    """
    args = [] if fill is None else ["--fill", repr(float(fill))]
    paths = [_command_path(model), _command_path(output)]
    _run("compile-model", args + ["--"] + paths, paths[:1], paths[1])


def compile_lexicon(lexicon: Path, model: Path, output: Path) -> None:
    """Writes the binary form of a text lexicon for the tag set of `model`
    (`rer_udarod-tool compile-lexicon`). Raises ValueError or OSError, also when the command
    wrote no output."""
    paths = [_command_path(lexicon), _command_path(model), _command_path(output)]
    _run("compile-lexicon", paths, paths[:2], paths[2])


def train(
    template: Path,
    corpus: Path,
    model: Path,
    *,
    freq: Optional[int] = None,
    cost: Optional[float] = None,
    algorithm: Optional[str] = None,
    eta: Optional[float] = None,
    max_iterations: Optional[int] = None,
    threads: Optional[int] = None,
    dev: Optional[Path] = None,
    format: Optional[str] = None,
    tag_column: Optional[str] = None,
    verbose: bool = False,
) -> str:
    """Trains a CRF on a tagged corpus and writes a CRF++ text model (`rer_udarod-tool train`).

    The options are the command's, with its defaults where left out: `freq` (-f, the feature
    cutoff), `cost` (-c), `algorithm` ("CRF-L2" or "CRF-L1"), `eta` (-e, the stopping
    threshold), `max_iterations` (-m), `threads` (-p, every core by default), `dev` (a
    held-out corpus whose accuracy is reported at each iteration), `format` ("word-tag" or
    "conllu"; by the corpus's name by default) and `tag_column` ("upos" or "xpos").

    Returns the command's progress messages; with `verbose` they also go to standard error as
    they come. Raises ValueError or OSError (ValueError also when the command ended without
    writing the model); RuntimeError in a build without the trainer.
    """
    if not HAS_TRAINER:
        raise RuntimeError("this rer_udarod was built without the trainer (liblbfgs)")
    options = [
        ("-f", freq, int), ("-c", cost, float), ("-a", algorithm, str), ("-e", eta, float),
        ("-m", max_iterations, int), ("-p", threads, int), ("--format", format, str),
        ("--tag-column", tag_column, str),
    ]
    args = []
    for flag, value, kind in options:
        if value is None:
            continue
        if kind is not str and (isinstance(value, bool) or not isinstance(value, (int, float))):
            raise TypeError(f"{flag} wants a number, not {value!r}")
        if kind is int and not isinstance(value, int):
            raise TypeError(f"{flag} wants a whole number, not {value!r}")
        args += [flag, repr(float(value)) if kind is float else str(value)]
    inputs = [_command_path(template), _command_path(corpus)]
    if dev is not None:
        args += ["--dev", _command_path(dev)]
        inputs.append(args[-1])
    output = _command_path(model)
    return _run("train", args + ["--"] + inputs[:2] + [output], inputs, output, echo=verbose)
