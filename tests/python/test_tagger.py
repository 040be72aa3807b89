"""rer_udarod.Tagger: the command's tags, threads, probabilities, errors, pickling."""
import multiprocessing
import os
import pickle
import shutil
import subprocess
import sys
import textwrap
import threading

import pytest

import rer_udarod
from conftest import (DATA, LEXICON, MODEL, ROOT, TINY, cat_lexicon_without_tags, run,
                      tagged_line, tokens)


@pytest.mark.parametrize("lexicon", [None, LEXICON], ids=["model", "model+lexicon"])
def test_tags_are_the_commands(tagger_command, heldout, lexicon):
    expected = run([tagger_command, MODEL] + ([lexicon] if lexicon else []), heldout)
    tagger = rer_udarod.Tagger(MODEL, lexicon)
    sentences = [tokens(line) for line in heldout.splitlines()]
    one_by_one = b"".join(tagged_line(s, tagger.tag(s)) for s in sentences)
    assert one_by_one == expected
    for threads in (1, 4):
        tags = tagger.tag_many(sentences, threads=threads)
        assert b"".join(tagged_line(s, t) for s, t in zip(sentences, tags)) == expected


def test_tokens_as_str_and_bytes_agree(heldout):
    tagger = rer_udarod.Tagger(MODEL)
    for line in heldout.splitlines()[:20]:
        words = tokens(line)
        assert tagger.tag([w.decode() for w in words]) == tagger.tag(words)


def test_a_text_model_and_a_model_from_bytes():
    tagger = rer_udarod.Tagger(TINY)
    assert tagger.labels == ["DT", "NN"]
    assert tagger.tag(["the", "cat"]) == ["DT", "NN"]
    with open(MODEL, "rb") as f:
        data = f.read()
    from_bytes = rer_udarod.Tagger(memoryview(data))
    assert from_bytes.model_path is None
    words = "The jury said it did find that many of the registrars were inexperienced .".split()
    assert from_bytes.tag(words) == rer_udarod.Tagger(MODEL).tag(words)


def test_tag_many_keeps_order_on_any_number_of_threads(heldout):
    tagger = rer_udarod.Tagger(MODEL)
    sentences = [tokens(line) for line in heldout.splitlines()] * 3
    sentences.insert(5, [])
    expected = [tagger.tag(s) for s in sentences]
    for threads in (1, 2, 3, 8, 0):
        assert tagger.tag_many(sentences, threads=threads) == expected
    assert tagger.tag_many(iter(sentences[:7]), threads=2) == expected[:7]
    assert tagger.tag_many([], threads=4) == []


def test_a_sentence_that_cannot_be_tagged(tmp_path):
    lexicon = tmp_path / "no-tags.lex.bin"
    lexicon.write_bytes(cat_lexicon_without_tags(2))
    tagger = rer_udarod.Tagger(TINY, lexicon)
    message = 'ERROR: no tag allowed for word "cat"'
    sentences = [["the"], ["the", "cat"], ["the"]] * 20
    with pytest.raises(ValueError, match=f"^{message}$"):
        tagger.tag(["the", "cat"])
    with pytest.raises(ValueError, match=f"^sentence 1: {message}$"):
        tagger.tag_many(sentences, threads=3)
    assert tagger.tag_many(sentences, threads=3, errors="none") == [["DT"], None, ["DT"]] * 20
    for call in (tagger.marginals, tagger.probability, lambda s: tagger.nbest(s, 2)):
        with pytest.raises(ValueError, match=message):
            call(["the", "cat"])
    assert tagger.tag(["the"]) == ["DT"]  # the tagger goes on


@pytest.mark.parametrize("lexicon", [None, LEXICON], ids=["model", "model+lexicon"])
def test_marginals_sum_to_one_and_agree_with_the_best_sequences(heldout, lexicon):
    tagger = rer_udarod.Tagger(MODEL, lexicon)
    for line in heldout.splitlines()[:40]:
        words = tokens(line)
        marginals = tagger.marginals(words)
        assert len(marginals) == len(words)
        for row in marginals:
            assert len(row) == len(tagger.labels)
            assert sum(row) == pytest.approx(1.0, abs=1e-9)
            assert all(0.0 <= p <= 1.0 for p in row)
        best = tagger.nbest(words, 5)
        assert best[0] == (tagger.tag(words), pytest.approx(tagger.probability(words)))
        probabilities = [p for _, p in best]
        assert probabilities == sorted(probabilities, reverse=True)
        assert len({tuple(tags) for tags, _ in best}) == len(best)


def test_probabilities_are_the_commands(tool_command, heldout):
    lines = heldout.splitlines()[:10]
    out = run([tool_command, "tag", "-n", "3", MODEL], b"".join(l + b"\n" for l in lines))
    # Each input line gives its sequences ("P<TAB>w/t ...") and an empty line.
    blocks = out.decode().split("\n\n")[: len(lines)]
    tagger = rer_udarod.Tagger(MODEL)
    for line, block in zip(lines, blocks):
        words = tokens(line)
        expected = []
        for row in block.splitlines():
            probability, pairs = row.split("\t")
            expected.append(([p.rsplit("/", 1)[1] for p in pairs.split(" ")], float(probability)))
        got = tagger.nbest(words, 3)
        assert [tags for tags, _ in got] == [tags for tags, _ in expected]
        for (_, p), (_, q) in zip(got, expected):
            assert p == pytest.approx(q, abs=5e-7)


@pytest.mark.parametrize("model, lexicon, error, message", [
    ("absent.bin", None, FileNotFoundError, 'crf model ".*absent.bin": No such file'),
    (DATA, None, IsADirectoryError, "is a directory"),
    (os.path.join(DATA, "brown-heldout-20.txt"), None, ValueError, "ERROR: "),
    (LEXICON, None, ValueError, "is a binary lexicon, not a model"),
    (MODEL, "absent.lex", FileNotFoundError, "absent.lex"),
    (TINY, LEXICON, ValueError, "compiled for another model"),
    (b"\xb5\x0a\x2a\x13xx", None, ValueError, "ERROR: "),
    (b"", None, ValueError, "ERROR: "),
])
def test_a_model_that_cannot_be_used(model, lexicon, error, message):
    with pytest.raises(error, match=message):
        rer_udarod.Tagger(model, lexicon)


@pytest.mark.parametrize("call, error, message", [
    (lambda t: t.tag("The cat"), TypeError, "not one string"),
    (lambda t: t.tag(["The", 3]), TypeError, "str or bytes, not int"),
    (lambda t: t.tag(None), TypeError, "sequence of words"),
    (lambda t: t.tag(["\udcff"]), UnicodeEncodeError, ""),
    (lambda t: t.tag_many([["a"], "a b"]), TypeError, "not one string"),
    (lambda t: t.tag_many([["a"]], threads=-1), ValueError,
     r"^threads wants a number of threads from 0 \(one per core\) to 256, not -1$"),
    (lambda t: t.tag_many([["a"]], threads=100000), ValueError,
     r"^threads wants a number of threads from 0 \(one per core\) to 256, not 100000$"),
    (lambda t: t.tag_many([["a"]], threads=257), ValueError, "to 256, not 257$"),
    (lambda t: rer_udarod.Tagger(MODEL + "\0.txt"), ValueError, "^embedded null byte$"),
    (lambda t: rer_udarod.Tagger(MODEL, LEXICON + "\0"), ValueError, "^embedded null byte$"),
    (lambda t: t.tag_many([["a"]], errors="ignore"), ValueError, "errors"),
    (lambda t: t.nbest(["a"], 0), ValueError, "at least 1"),
    (lambda t: rer_udarod.Tagger(t.model_path, 5), TypeError, ""),
    (lambda t: type(t).__new__(type(t)).tag(["a"]), AttributeError, "_core"),
])
def test_wrong_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call(rer_udarod.Tagger(MODEL))


def test_odd_sentences_are_tagged():
    tagger = rer_udarod.Tagger(MODEL)
    for words in ([], ["<eps>"], ["a\tb", "c\rd"], [b"\xff\xfe", "\u00e9t\u00e9"], ["x" * 100000],
                  ["the"] * 20000):
        assert len(tagger.tag(words)) == len(words)
        assert tagger.probability(words) <= 1.0
    assert tagger.nbest([], 3) == [([], 1.0)]


def test_a_tagger_shared_by_threads(heldout):
    tagger = rer_udarod.Tagger(MODEL, LEXICON)
    sentences = [tokens(line) for line in heldout.splitlines()][:200]
    expected = [tagger.tag(s) for s in sentences]
    results = {}

    def work(name):
        if name % 2:
            results[name] = tagger.tag_many(sentences, threads=2)
        else:
            got = []
            for s in sentences:
                got.append(tagger.tag(s))
                assert sum(tagger.marginals(s)[0]) == pytest.approx(1.0) if s else True
            results[name] = got

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == {i: expected for i in range(8)}


def tag_in_worker(tagger, words):
    return tagger.tag(words), tagger.lexicon_path


def test_pickling_by_paths(tmp_path, monkeypatch):
    monkeypatch.chdir(os.path.dirname(MODEL))
    tagger = rer_udarod.Tagger(os.path.basename(MODEL), os.path.basename(LEXICON))
    assert tagger.__reduce__()[1] == (MODEL, LEXICON)  # absolute: from another folder too
    monkeypatch.chdir(tmp_path)
    copy = pickle.loads(pickle.dumps(tagger))
    assert repr(copy) == repr(tagger)
    words = ["The", "cat", "sat", "."]
    assert copy.tag(words) == tagger.tag(words)
    with open(MODEL, "rb") as f:
        from_bytes = rer_udarod.Tagger(f.read())
    assert pickle.loads(pickle.dumps(from_bytes)).tag(words) == tagger.tag(words)
    # Sent to processes that start afresh.
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        got = pool.starmap(tag_in_worker, [(tagger, words), (from_bytes, words)])
    assert got == [(tagger.tag(words), LEXICON), (tagger.tag(words), None)]


def test_warnings_of_a_load(tmp_path):
    with open(TINY) as f:
        text = f.read().replace("xsize: 12", "xsize: 3")
    model = tmp_path / "three-columns.model"
    model.write_text(text)
    with pytest.warns(UserWarning, match="WARNING: "):
        tagger = rer_udarod.Tagger(model)
    assert tagger.warnings and all(w.startswith("WARNING: ") for w in tagger.warnings)


def test_the_python_docs_example(monkeypatch):
    with open(os.path.join(ROOT, "docs", "python.md")) as f:
        blocks = f.read().split("```python\n")[1:]
    [example] = [b.split("```")[0] for b in blocks if "import rer_udarod" in b]
    monkeypatch.chdir(ROOT)
    names = {}
    exec(compile(example, "docs/python.md", "exec"), names)
    tags = ["DET", "NOUN", "VERB", "ADP", "DET", "NOUN", "."]
    assert names["tagger"].tag(names["words"]) == tags


@pytest.mark.parametrize("cut", ["model", "lexicon"])
def test_a_file_cut_short_while_in_use_raises(tmp_path, cut):
    model, lexicon = tmp_path / "m.bin", tmp_path / "l.bin"
    shutil.copyfile(MODEL, model)
    shutil.copyfile(LEXICON, lexicon)
    tagger = rer_udarod.Tagger(model, lexicon)
    words = "The jury said it did find that many of the registrars were inexperienced .".split()
    assert len(tagger.tag(words)) == len(words)
    path = model if cut == "model" else lexicon
    os.truncate(path, 100)
    message = (f'ERROR: crf {cut} "{path}" changed while in use: replace {cut}s by renaming '
               "a new file over them")
    # Whichever call reads the lost pages first, it and every later one raise; the process
    # goes on.
    calls = [lambda: tagger.tag(words), lambda: tagger.tag(["the"]),
             lambda: tagger.tag_many([words] * 40, threads=3, errors="none"),
             lambda: tagger.marginals(words), lambda: tagger.nbest(words, 2)]
    for call in calls:
        with pytest.raises(OSError) as raised:
            call()
        assert str(raised.value) == message
    assert rer_udarod.Tagger(MODEL).tag(["the"]) == ["DET"]


def test_threads_that_cannot_start_raise(tmp_path):
    # Room for a few threads' stacks only: the rest cannot start.
    script = textwrap.dedent("""
        import resource, sys
        import rer_udarod
        tagger = rer_udarod.Tagger(sys.argv[1])
        sentences = [["The", "cat", "sat", "."]] * 20000
        with open("/proc/self/status") as f:
            size = [int(l.split()[1]) for l in f if l.startswith("VmSize:")][0] * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), resource.RLIM_INFINITY))
        try:
            tagger.tag_many(sentences, threads=256)
        except OSError as error:
            print(type(error).__name__, error.errno, error)
        print(tagger.tag_many(sentences[:2], threads=1))
    """)
    done = subprocess.run([sys.executable, "-c", script, MODEL], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout.decode().splitlines() == [
        "BlockingIOError 11 [Errno 11] could not start 256 threads: Resource temporarily "
        "unavailable", str([["DET", "NOUN", "VERB", "."]] * 2)]
