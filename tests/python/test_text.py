"""Raw text and CoNLL-U through the package: the same sentences, tokens, offsets and tags as
the commands give for the same input."""
import json
import lzma
import os
import pickle
import threading
import time

import pytest

import rer_udarod
from conftest import DATA, LEXICON, MODEL, ROOT, TINY, cat_lexicon_without_tags

EWT = os.path.join(ROOT, "models", "en-ewt-upos.bin")
EWT_LEXICON = os.path.join(ROOT, "models", "en-ewt-upos.lex.bin")
SHARED_EWT_TEST = os.path.join(ROOT, "..", "shared", "data", "ud-english-ewt", "test.conllu.xz")


@pytest.fixture(scope="module")
def ewt():
    return rer_udarod.Tagger(EWT, EWT_LEXICON)


def ewt_paragraphs():
    """The `# text` of the EWT test sentences: those of tests/data, and the shared test
    file's when it is there."""
    with open(os.path.join(DATA, "ewt-test-20.conllu"), encoding="utf-8") as f:
        texts = [f.read()]
    if os.path.exists(SHARED_EWT_TEST):
        with lzma.open(SHARED_EWT_TEST, "rt", encoding="utf-8") as f:
            texts.append(f.read())
    return [line[len("# text = "):].strip() for text in texts for line in text.splitlines()
            if line.startswith("# text = ")]


def command_sentences(tool_command, text, args=()):
    """What `tag --raw --format json` writes for `text` (str or bytes), as objects."""
    data = text if isinstance(text, bytes) else text.encode("utf-8", "surrogateescape")
    import subprocess
    done = subprocess.run([tool_command, "tag", "--raw", "--format", "json", *args,
                           EWT, EWT_LEXICON], input=data, capture_output=True)
    assert (done.returncode, done.stderr) == (0, b"")
    return [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]


def by_paragraph(objects):
    """The sentence objects grouped by paragraph, their offsets from the paragraph's first
    token: the same whether a writer counts from the paragraph or from the whole text."""
    groups = {}
    for sentence in objects:
        groups.setdefault(sentence["line"], []).append(sentence)
    for sentences in groups.values():
        first = dict(sentences[0]["tokens"][0])
        for sentence in sentences:
            for token in sentence["tokens"]:
                for key, base in (("start", "start"), ("end", "start"),
                                  ("start_byte", "start_byte"), ("end_byte", "start_byte")):
                    token[key] -= first[base]
    return groups


def check_against_command(tool_command, tagger, paragraphs):
    # One paragraph a line with a blank line between: both ways of cutting raw text into
    # paragraphs (a line each, or up to a blank line) agree on it.
    text = "\n\n".join(paragraphs) + "\n"
    sentences = tagger.annotate(text)
    for sentence in sentences:
        for token in sentence.tokens:
            assert text[token.start:token.end] == token.text
            data = text.encode("utf-8", "surrogateescape")
            assert data[token.start_byte:token.end_byte] == token.text.encode(
                "utf-8", "surrogateescape")
    ours = by_paragraph([s.to_dict() for s in sentences])
    assert ours == by_paragraph(command_sentences(tool_command, text))
    return sentences


def test_annotate_gives_the_commands_sentences_on_the_ewt_text(tool_command, ewt):
    paragraphs = ewt_paragraphs()
    sentences = check_against_command(tool_command, ewt, paragraphs)
    assert len({s.line for s in sentences}) == len(paragraphs)
    # tokenize cuts the same sentences, without tags.
    cut = ewt.tokenize("\n\n".join(paragraphs) + "\n")
    assert [[t.to_dict() for t in s.tokens] for s in cut] == [
        [t.to_dict() for t in s.tokens] for s in sentences]
    assert all("tags" not in s.to_dict() and s.tags is None for s in cut)


HOSTILE = [
    ("a byte that is not UTF-8", b"caf\xe9 \xff\xfe. Ok \xc3."),
    ("NUL bytes", b"a\0b \0. The\0 end."),
    ("control characters", b"\x01start \x1b[1mbold\x1b[0m \x7f.\x0bvt\x0cff"),
    ("a very long token", b"x" * 70000 + b" and " + b"-" * 5000 + b"."),
    ("a very long sentence", b" ".join([b"word"] * 3000) + b"."),
    ("CJK and emoji", "東京に行った。😀👍🏽 fine.".encode()),
    ("quotes and brackets", b"(\"Hi,\" she said.) [sic] {x}"),
]


@pytest.mark.parametrize("name,paragraph", HOSTILE, ids=[name for name, _ in HOSTILE])
def test_hostile_text_gives_the_commands_sentences(tool_command, ewt, name, paragraph):
    text = paragraph.decode("utf-8", "surrogateescape")
    assert check_against_command(tool_command, ewt, [text, "Then ok."])
    # bytes give the same as their surrogateescape str.
    assert [s.to_dict() for s in ewt.annotate(paragraph)] == [
        s.to_dict() for s in ewt.annotate(text)]


@pytest.mark.parametrize("text", ["", " ", "   \t ", "\n\n\n", " \r\n\t\n", b"", b"\r\n"])
def test_text_without_words_has_no_sentences(tool_command, ewt, text):
    assert ewt.annotate(text) == []
    assert ewt.tokenize(text) == []
    assert command_sentences(tool_command, text) == []


def test_offsets_are_characters_of_the_str():
    tagger = rer_udarod.Tagger(MODEL, LEXICON)
    text = "Ça coûte 5€.\n\nNaïve?  Oui!"
    sentences = tagger(text)
    assert [(s.text, s.start, s.end, s.line, s.paragraph_start) for s in sentences] == [
        ("Ça coûte 5€.", 0, 12, 1, True), ("Naïve?", 14, 20, 3, True),
        ("Oui!", 22, 26, 3, False)]
    token = sentences[0].tokens[1]
    assert (token.text, token.start, token.end, token.start_byte, token.end_byte) == (
        "coûte", 3, 8, 4, 10)
    for sentence in sentences:
        for token in sentence.tokens:
            assert text[token.start:token.end] == token.text
            for word in token.words:
                assert text[word.start:word.end] == word.text


def test_multiword_tokens_and_tokenizers(ewt):
    [sentence] = ewt.annotate("I can't go.")
    token = sentence.tokens[1]
    assert (token.text, [w.text for w in token.words], token.tags) == (
        "can't", ["ca", "n't"], ["AUX", "PART"])
    assert [w.start for w in token.words] == [2, 4]
    assert [t.space_after for t in sentence.tokens] == [True, True, False, True]
    assert sentence.pairs() == [("I", "PRON"), ("ca", "AUX"), ("n't", "PART"), ("go", "VERB"),
                                (".", "PUNCT")]
    # The Brown model cuts as Brown unless told otherwise.
    brown = rer_udarod.Tagger(MODEL)
    assert [t.text for t in brown.tokenize("I can't.")[0].tokens] == ["I", "can't", "."]
    assert [w.text for w in brown.tokenize("I can't.", tokenizer="ud")[0].words] == [
        "I", "ca", "n't", "."]
    assert [t.text for t in brown.tokenize("L'homme don't", tokenizer="neutral")[0].tokens] == [
        "L'homme", "don't"]
    assert [t.text for t in brown.tokenize("L'homme don't", tokenizer="french")[0].tokens] == [
        "L'", "homme", "don't"]
    assert [t.text for t in brown.tokenize("i'r L'homme", tokenizer="welsh")[0].tokens] == [
        "i", "'r", "L'homme"]
    with pytest.raises(ValueError, match='tokenizer must be "ud", "brown", "neutral", "french", '
                                         '"welsh" or None'):
        brown.tokenize("x", tokenizer="penn")
    with pytest.raises(TypeError, match="text must be str or bytes"):
        brown.annotate(["a", "list"])


def test_the_catalogue_language_chooses_the_tokenizer(tmp_path):
    (tmp_path / "catalogue.tsv").write_text("fr_x-upos\t-\tFrench\tUPOS\t90%\tCC0\tus\n"
                                            "cy_x-upos\t-\tWelsh\tUPOS\t90%\tCC0\tus\n")
    for name in ("fr_x-upos.bin", "cy_x-upos.bin", "other.bin"):
        (tmp_path / name).write_bytes(open(TINY, "rb").read())
    french = rer_udarod.Tagger(str(tmp_path / "fr_x-upos.bin"))
    welsh = rer_udarod.Tagger(str(tmp_path / "cy_x-upos.bin"))
    other = rer_udarod.Tagger(str(tmp_path / "other.bin"))
    assert [t.text for t in french.tokenize("L'homme don't")[0].tokens] == [
        "L'", "homme", "don't"]
    assert [t.text for t in welsh.tokenize("L'homme i'r")[0].tokens] == [
        "L'homme", "i", "'r"]
    assert [w.text for w in other.tokenize("L'homme don't")[0].words] == [
        "L'homme", "do", "n't"]


def test_probabilities_are_the_taggers(ewt):
    text = "The cat sat. It slept on the mat."
    for sentence in ewt.annotate(text, probabilities=True):
        words = [w.text for w in sentence.words]
        assert sentence.probability == ewt.probability(words)
        labels = ewt.labels
        marginals = ewt.marginals(words)
        assert [w.tag for w in sentence.words] == ewt.tag(words)
        assert [w.probability for w in sentence.words] == [
            row[labels.index(w.tag)] for row, w in zip(marginals, sentence.words)]
        assert sentence.to_dict()["marginals"] == [w.probability for w in sentence.words]
    assert all(w.probability is None for s in ewt(text) for w in s.words)


def no_tags_for_cat(tmp_path):
    lexicon = tmp_path / "no-tags.lex.bin"
    lexicon.write_bytes(cat_lexicon_without_tags(2))
    return rer_udarod.Tagger(TINY, lexicon)


def test_a_sentence_that_cannot_be_tagged(tmp_path):
    tagger = no_tags_for_cat(tmp_path)
    first, second = tagger.annotate("the cat. The dog.")
    assert (first.tagged, first.tags, first.to_dict()["tags"]) == (False, None, None)
    assert first.error == 'ERROR: no tag allowed for word "cat"'
    assert (second.tagged, second.error) == (True, None)


def test_annotate_many_keeps_order_on_threads(ewt):
    texts = ewt_paragraphs()[:300] * 2
    one = [[s.to_dict() for s in sentences] for sentences in map(ewt.annotate, texts)]
    for threads in (1, 3, 0):
        many = ewt.annotate_many(texts, threads=threads)
        assert [[s.to_dict() for s in sentences] for sentences in many] == one
    with pytest.raises(ValueError, match="threads wants"):
        ewt.annotate_many(texts, threads=257)


def test_annotate_many_releases_the_gil(ewt):
    # Another thread notes the time while it holds the GIL: a note inside the call shows that
    # the call let the GIL go. The work doubles until a call lasts long enough to be sure.
    notes = []
    done = threading.Event()

    def note():
        while not done.is_set():
            notes.append(time.monotonic())
            done.wait(0.001)

    noter = threading.Thread(target=note)
    noter.start()
    texts = ewt_paragraphs()
    try:
        for _ in range(10):
            start = time.monotonic()
            ewt.annotate_many(texts, threads=2)
            end = time.monotonic()
            if any(start < t < end for t in notes) or end - start > 1.0:
                break
            texts = texts * 2
    finally:
        done.set()
        noter.join()
    assert any(start < t < end for t in notes)


def test_tag_pairs(ewt):
    assert ewt.tag_pairs(["The", "cat", "sat", "."]) == [
        ("The", "DET"), ("cat", "NOUN"), ("sat", "VERB"), (".", "PUNCT")]
    assert ewt.tag_pairs([b"The", b"cat"]) == [(b"The", "DET"), (b"cat", "NOUN")]
    with pytest.raises(TypeError, match="split the sentence first"):
        ewt.tag_pairs("The cat")


def test_objects_show_and_serialize(ewt):
    [sentence] = ewt("I can't.")
    assert repr(sentence) == "Sentence(\"I can't.\", 0, 8, tokens=3)"
    assert repr(sentence.tokens[1]) == (
        "Token(\"can't\", 2, 7, words=['ca', \"n't\"], tags=['AUX', 'PART'])")
    assert repr(sentence.words[0]) == "Word('I', 0, 1, tag='PRON')"
    assert json.loads(sentence.to_json()) == sentence.to_dict()
    assert sentence.to_dict()["tokens"][1] == {
        "form": "can't", "start": 2, "end": 7, "start_byte": 2, "end_byte": 7,
        "space_after": False, "words": ["ca", "n't"]}
    assert [t.text for t in sentence] == ["I", "can't", "."] and len(sentence) == 3
    assert pickle.loads(pickle.dumps(sentence)).to_dict() == sentence.to_dict()


CONLLU = (
    "# text = I can't.\n"
    "1\tI\tI\tPRON\tPRP\t_\t2\tnsubj\t_\t_\n"
    "2-3\tcan't\t_\t_\t_\t_\t_\t_\t_\tSpaceAfter=No\n"
    "2\tca\tcan\tAUX\tMD\t_\t0\troot\t_\t_\n"
    "3\tn't\tnot\tPART\tRB\t_\t2\tadvmod\t_\t_\n"
    "3.1\tgo\tgo\tVERB\tVB\t_\t_\t_\t2:x\t_\n"
    "4\t.\t.\tPUNCT\t.\t_\t2\tpunct\t_\t_\n"
    "\n"
    "1\tOk\tok\tINTJ\tUH\t_\t0\troot\t_\t_\n"
)


def test_read_conllu(tmp_path):
    path = tmp_path / "two.conllu"
    path.write_text(CONLLU)
    assert rer_udarod.read_conllu(path) == [
        [("I", "PRON"), ("ca", "AUX"), ("n't", "PART"), (".", "PUNCT")], [("Ok", "INTJ")]]
    assert rer_udarod.read_conllu(str(path), column="xpos")[0][1] == ("ca", "MD")
    bad = tmp_path / "bad.conllu"
    bad.write_text("1\tI\tI\tPRON\tPRP\t_\t0\troot\t_\t_\n3\tx\tx\tX\tX\t_\t1\tdep\t_\t_\n")
    with pytest.raises(ValueError, match=f'^ERROR: line 2 of "{bad}": '):
        rer_udarod.read_conllu(bad)
    with pytest.raises(ValueError, match='column must be "upos" or "xpos"'):
        rer_udarod.read_conllu(path, column="lemma")
    with pytest.raises(FileNotFoundError):
        rer_udarod.read_conllu(tmp_path / "none.conllu")


# The XPOS model ships without a lexicon.
@pytest.mark.parametrize("column,lexicon", [("upos", "en-ewt-upos.lex.bin"), ("xpos", None)])
def test_tag_conllu_writes_what_the_command_does(tool_command, tmp_path, column, lexicon):
    import subprocess
    model = os.path.join(ROOT, "models", f"en-ewt-{column}.bin")
    lexicons = [os.path.join(ROOT, "models", lexicon)] if lexicon else []
    source = os.path.join(DATA, "ewt-test-20.conllu")
    out = tmp_path / "tagged.conllu"
    rer_udarod.Tagger(model, *lexicons).tag_conllu(source, out, column=column, threads=2)
    with open(source, "rb") as f:
        done = subprocess.run([tool_command, "tag", "--format", "conllu", "--column", column,
                               model] + lexicons, stdin=f, capture_output=True)
    assert (done.returncode, done.stderr) == (0, b"")
    assert out.read_bytes() == done.stdout


def test_tag_conllu_that_fails_writes_nothing(tmp_path):
    tagger = no_tags_for_cat(tmp_path)
    source = tmp_path / "in.conllu"
    source.write_text("1\tthe\t_\t_\t_\t_\t_\t_\t_\t_\n\n1\tcat\t_\t_\t_\t_\t_\t_\t_\t_\n")
    out = tmp_path / "out.conllu"
    with pytest.raises(ValueError, match=f'the sentence at line 3 of "{source}"'):
        tagger.tag_conllu(source, out)
    assert not out.exists()


def test_the_python_docs_raw_text_example(monkeypatch):
    # The blocks of docs/python.md run in order; each `name = ...  # VALUE` of the raw text
    # block must give VALUE.
    import ast
    with open(os.path.join(ROOT, "docs", "python.md")) as f:
        blocks = [b.split("```")[0] for b in f.read().split("```python\n")[1:]]
    [raw] = [b for b in blocks if "ewt(" in b]
    monkeypatch.chdir(ROOT)
    names = {}
    for block in blocks[:blocks.index(raw) + 1]:
        exec(compile(block, "docs/python.md", "exec"), names)
    shown = [line.split("  # ") for line in raw.splitlines() if "  # " in line]
    assert shown
    for code, value in shown:
        assert names[code.split(" = ")[0]] == ast.literal_eval(value), code


def test_probabilities_are_the_commands(tool_command, ewt):
    # The command prints six decimals; the objects hold the doubles they were rounded from.
    paragraphs = ewt_paragraphs()[:40]
    text = "\n\n".join(paragraphs) + "\n"
    ours = [s.to_dict() for s in ewt.annotate(text, probabilities=True)]
    theirs = command_sentences(tool_command, text, ("-v", "1"))
    assert len(ours) == len(theirs)
    for mine, command in zip(ours, theirs):
        assert mine["tags"] == command["tags"]
        assert mine["probability"] == pytest.approx(command["probability"], abs=5e-7)
        assert mine["marginals"] == pytest.approx(command["marginals"], abs=5e-7)
