"""Raw text as the tagger cuts it, and CoNLL-U as it reads it.

`Tagger.tokenize`, `Tagger.annotate` (or calling the tagger) and `Tagger.annotate_many` give
lists of `Sentence`, each of `Token`, each of the `Word` or words it is made of (a token such
as "don't" holds two under the UD convention). Offsets `start` and `end` count characters of
the str given (a byte that is not UTF-8, in bytes or as the "surrogateescape" of a str, is one
character); `to_dict()` gives what `json.loads` makes of the line that
`rer_udarod-tool tag --raw --format json` (or `tokenize --format json`) writes for the same
paragraph.
"""

from __future__ import annotations

import json
import os
from typing import Any, Optional, Union

from ._rer_udarod import _conllu_sentences

__all__ = ["Word", "Token", "Sentence", "read_conllu"]

Path = Union[str, "os.PathLike[str]"]


class Word:
    """A word of a token: its `text`, its character offsets `start` and `end` in the text,
    its `tag` (None from `tokenize`, or in a sentence that could not be tagged) and, when
    asked for, the tag's marginal `probability` (else None)."""

    __slots__ = ("text", "start", "end", "tag", "probability")

    def __init__(self, text: str, start: int, end: int, tag: Optional[str] = None,
                 probability: Optional[float] = None) -> None:
        self.text = text
        self.start = start
        self.end = end
        self.tag = tag
        self.probability = probability

    def to_dict(self) -> dict[str, Any]:
        out: dict[str, Any] = {"text": self.text, "start": self.start, "end": self.end,
                               "tag": self.tag}
        if self.probability is not None:
            out["probability"] = self.probability
        return out

    def __repr__(self) -> str:
        extra = "" if self.tag is None else f", tag={self.tag!r}"
        if self.probability is not None:
            extra += f", probability={self.probability!r}"
        return f"Word({self.text!r}, {self.start}, {self.end}{extra})"


class Token:
    """A token as written: its `text`, character offsets `start` and `end`, byte offsets
    `start_byte` and `end_byte` into the text's UTF-8, `space_after` (white space or the
    text's end follows it) and its `words` (one, or more for a token that joins words)."""

    __slots__ = ("text", "start", "end", "start_byte", "end_byte", "space_after", "words")

    def __init__(self, text: str, start: int, end: int, start_byte: int, end_byte: int,
                 space_after: bool, words: list[Word]) -> None:
        self.text = text
        self.start = start
        self.end = end
        self.start_byte = start_byte
        self.end_byte = end_byte
        self.space_after = space_after
        self.words = words

    @property
    def tags(self) -> list[Optional[str]]:
        """Its words' tags."""
        return [word.tag for word in self.words]

    def to_dict(self) -> dict[str, Any]:
        """The command's JSON of the token."""
        return {"form": self.text, "start": self.start, "end": self.end,
                "start_byte": self.start_byte, "end_byte": self.end_byte,
                "space_after": self.space_after, "words": [w.text for w in self.words]}

    def __repr__(self) -> str:
        words = "" if len(self.words) == 1 else f", words={[w.text for w in self.words]!r}"
        tags = self.tags
        shown = "" if tags == [None] * len(tags) else f", tags={tags!r}"
        return f"Token({self.text!r}, {self.start}, {self.end}{words}{shown})"


class Sentence:
    """A sentence: its `text` (from its first token to its last), character offsets `start`
    and `end`, the `line` (from 1) of the text its paragraph begins on, `paragraph_start`
    (the first sentence of its paragraph) and its `tokens`. From `annotate`: `tagged`,
    `error` (the tagger's message for a sentence it could not tag, else None) and, when asked
    for, the best tag sequence's `probability`."""

    __slots__ = ("text", "start", "end", "line", "paragraph_start", "tokens", "annotated",
                 "tagged", "probability", "error")

    def __init__(self, text: str, start: int, end: int, line: int, paragraph_start: bool,
                 tokens: list[Token], annotated: bool = False, tagged: bool = False,
                 probability: Optional[float] = None, error: Optional[str] = None) -> None:
        self.text = text
        self.start = start
        self.end = end
        self.line = line
        self.paragraph_start = paragraph_start
        self.tokens = tokens
        self.annotated = annotated
        self.tagged = tagged
        self.probability = probability
        self.error = error

    @classmethod
    def _from_core(cls, core: tuple, annotated: bool) -> "Sentence":
        line, first, text, start, end, tokens, tagged, probability, error = core
        made = [Token(t[0], t[1], t[2], t[3], t[4], t[5], [Word(*w) for w in t[6]])
                for t in tokens]
        return cls(text, start, end, line, first, made, annotated, tagged, probability, error)

    @property
    def words(self) -> list[Word]:
        """The words of its tokens, in order."""
        return [word for token in self.tokens for word in token.words]

    @property
    def tags(self) -> Optional[list[str]]:
        """Its words' tags; None when not tagged."""
        return [w.tag for w in self.words] if self.tagged else None  # type: ignore[misc]

    def pairs(self) -> list[tuple[str, Optional[str]]]:
        """(word, tag) for each word."""
        return [(w.text, w.tag) for w in self.words]

    def to_dict(self) -> dict[str, Any]:
        """The object of the command's JSON line for the sentence, its paragraph given alone:
        "line", "text", "tokens", "words" and from `annotate` "tags" (None when not tagged)
        and with probabilities "probability" and "marginals" (each tag's)."""
        words = self.words
        out: dict[str, Any] = {"line": self.line, "text": self.text,
                               "tokens": [t.to_dict() for t in self.tokens],
                               "words": [w.text for w in words]}
        if self.annotated:
            out["tags"] = self.tags
            if self.probability is not None:
                out["probability"] = self.probability
                out["marginals"] = [w.probability for w in words]
        return out

    def to_json(self) -> str:
        """`to_dict()` as one line of JSON (ASCII, with escapes)."""
        return json.dumps(self.to_dict(), separators=(",", ":"))

    def __repr__(self) -> str:
        return (f"Sentence({self.text!r}, {self.start}, {self.end}, "
                f"tokens={len(self.tokens)})")

    def __len__(self) -> int:
        return len(self.tokens)

    def __iter__(self):
        return iter(self.tokens)


def conllu_blocks(path: Path, column: str) -> tuple[str, list[tuple[bytes, int, list]]]:
    """The sentences of a CoNLL-U file, as the tagger reads them (the package's own)."""
    shown = os.fsdecode(os.fspath(path))
    with open(path, "rb") as file:
        data = file.read()
    try:
        return shown, _conllu_sentences(data, column)
    except ValueError as error:
        text = str(error)
        if text.startswith("column "):
            raise
        raise ValueError("ERROR: " + text.replace("of standard input", f'of "{shown}"')) \
            from None


def read_conllu(path: Path, column: str = "upos") -> list[list[tuple[str, str]]]:
    """The sentences of a CoNLL-U file as (FORM, tag) for each word line (not the range
    lines of multiword tokens, nor empty nodes), the tag from `column` ("upos" or "xpos",
    "_" where there is none). Raises OSError when the file cannot be read, ValueError (with
    the tagger's message) when it is malformed."""
    _, blocks = conllu_blocks(path, column)
    out = []
    for block, _, words in blocks:
        out.append([(form, block[begin:end].decode("utf-8", "surrogateescape"))
                    for form, begin, end in words])
    return out
