"""train, compile_model and compile_lexicon: the commands' files and messages."""
import os
import threading
import time

import pytest

import rer_udarod
from conftest import DATA, LEXICON, MODEL, ROOT, TINY, run

TEMPLATE = os.path.join(DATA, "train", "words.template")
CORPUS = os.path.join(DATA, "train", "tiny.txt")
CONLLU = os.path.join(DATA, "train", "tiny.conllu")

needs_trainer = pytest.mark.skipif(not rer_udarod.HAS_TRAINER, reason="built without trainer")


def read(path):
    with open(path, "rb") as f:
        return f.read()


@needs_trainer
@pytest.mark.parametrize("options, flags", [
    ({}, []),
    ({"freq": 2, "cost": 0.5, "max_iterations": 5}, ["-f", "2", "-c", "0.5", "-m", "5"]),
    ({"algorithm": "CRF-L1", "eta": 0.01, "dev": CORPUS}, ["-a", "CRF-L1", "-e", "0.01",
                                                           "--dev", CORPUS]),
])
def test_train_and_compile_write_the_commands_files(tool_command, tmp_path, options, flags):
    # One thread: the command's model is then the same whatever the machine.
    log = rer_udarod.train(TEMPLATE, CORPUS, tmp_path / "py.txt", threads=1, **options)
    assert "done: wrote" in log
    run([tool_command, "train", "-p", "1"] + flags + [TEMPLATE, CORPUS, str(tmp_path / "cli.txt")])
    assert read(tmp_path / "py.txt") == read(tmp_path / "cli.txt")

    rer_udarod.compile_model(tmp_path / "py.txt", tmp_path / "py.bin", fill=0.5)
    run([tool_command, "compile-model", "--fill", "0.5", str(tmp_path / "cli.txt"),
         str(tmp_path / "cli.bin")])
    assert read(tmp_path / "py.bin") == read(tmp_path / "cli.bin")

    lexicon = tmp_path / "words.lex"
    lexicon.write_text("the\tDET\ncat\tNOUN\n")
    rer_udarod.compile_lexicon(lexicon, tmp_path / "py.bin", tmp_path / "py.lex.bin")
    run([tool_command, "compile-lexicon", str(lexicon), str(tmp_path / "cli.bin"),
         str(tmp_path / "cli.lex.bin")])
    assert read(tmp_path / "py.lex.bin") == read(tmp_path / "cli.lex.bin")
    tagger = rer_udarod.Tagger(tmp_path / "py.bin", tmp_path / "py.lex.bin")
    assert tagger.tag(["the", "cat"]) == ["DET", "NOUN"]


@needs_trainer
def test_train_reads_conllu_and_echoes_progress(tmp_path, capfd):
    log = rer_udarod.train(TEMPLATE, CONLLU, tmp_path / "m.txt", threads=1, verbose=True,
                           tag_column="upos")
    assert "iteration 1:" in log
    err = capfd.readouterr().err
    assert "iteration 1:" in err and "done: wrote" in err
    rer_udarod.train(TEMPLATE, CONLLU, tmp_path / "m.txt", threads=1)
    assert capfd.readouterr().err == ""


@needs_trainer
@pytest.mark.parametrize("verbose", [False, True])
def test_train_says_only_what_training_says(tmp_path, capfd, verbose):
    # Another thread writes to standard error while training runs: its lines stay there, out
    # of the training's log, which holds the lines of the command alone.
    stop = threading.Event()

    def write():
        while True:
            os.write(2, b"another thread\n")
            if stop.wait(0.001):
                return

    writer = threading.Thread(target=write)
    writer.start()
    try:
        log = rer_udarod.train(os.path.join(ROOT, "models", "pos.template"),
                               os.path.join(DATA, "brown-heldout-20.txt"), tmp_path / "m.txt",
                               threads=1, verbose=verbose)
    finally:
        stop.set()
        writer.join()
    assert "another thread" not in log
    assert log.startswith("corpus ") and log.splitlines()[-1].startswith("done: wrote")
    err = capfd.readouterr().err
    assert "another thread" in err
    assert ("done: wrote" in err) == verbose


def test_paths_that_look_like_options(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with open(TINY, "rb") as f:
        (tmp_path / "-").write_bytes(f.read())
    rer_udarod.compile_model("-", "-h")
    assert rer_udarod.Tagger(tmp_path / "-h").labels == ["DT", "NN"]


failures = [
    (lambda d: rer_udarod.compile_model(d / "absent.txt", d / "m.bin"), FileNotFoundError,
     'could not open crf model ".*absent.txt"'),
    (lambda d: rer_udarod.compile_model(MODEL, d / "m.bin"), ValueError,
     "is already a binary model"),
    (lambda d: rer_udarod.compile_model(TINY, d / "absent" / "m.bin"), FileNotFoundError,
     "m.bin"),
    (lambda d: rer_udarod.compile_model(TINY, d), ValueError, "ERROR: "),
    (lambda d: rer_udarod.compile_model(TINY, d / "m.bin", fill=3), ValueError,
     "--fill wants a number greater than 0 and at most 0.9"),
    (lambda d: rer_udarod.compile_model(TINY, TINY), ValueError, "ERROR: "),
    (lambda d: rer_udarod.compile_lexicon(LEXICON, MODEL, d / "l.bin"), ValueError,
     "takes the text lexicon"),
    (lambda d: rer_udarod.compile_lexicon(d / "absent.lex", MODEL, d / "l.bin"),
     FileNotFoundError, "absent.lex"),
    (lambda d: rer_udarod.compile_model(TINY + "\0.txt", d / "m.bin"), ValueError,
     "^embedded null byte$"),
    (lambda d: rer_udarod.compile_model(TINY, str(d / "m.bin") + "\0x"), ValueError,
     "^embedded null byte$"),
    (lambda d: rer_udarod.compile_lexicon(LEXICON + "\0", TINY, d / "l.bin"), ValueError,
     "^embedded null byte$"),
]
trainer_failures = [
    (lambda d: rer_udarod.train(TEMPLATE, CORPUS, d / "m.txt", cost=-1), ValueError,
     '-c wants a number greater than 0, not "-1.0"'),
    (lambda d: rer_udarod.train(TEMPLATE, CORPUS, d / "m.txt", algorithm="SVM"), ValueError,
     "CRF-L2 or CRF-L1"),
    (lambda d: rer_udarod.train(TEMPLATE, CORPUS, d / "m.txt", freq="2"), TypeError, "-f"),
    (lambda d: rer_udarod.train(TEMPLATE, CORPUS, d / "m.txt", threads=1.5), TypeError, "-p"),
    (lambda d: rer_udarod.train(TEMPLATE, d / "absent.txt", d / "m.txt"), FileNotFoundError,
     "absent.txt"),
    (lambda d: rer_udarod.train(CORPUS, CORPUS, d / "m.txt"), ValueError, "ERROR: "),
    (lambda d: rer_udarod.train(TEMPLATE, CORPUS, d / "absent" / "m.txt"), FileNotFoundError,
     "cannot write"),
    # An option's value that the command could take for its --help: no model, so it raises.
    (lambda d: rer_udarod.train(TEMPLATE, CORPUS, d / "m.bin", algorithm="--help"), ValueError,
     "^ERROR: "),
    (lambda d: rer_udarod.train(TEMPLATE + "\0", CORPUS, d / "m.bin"), ValueError,
     "^embedded null byte$"),
]


@pytest.mark.parametrize("call, error, message",
                         failures + (trainer_failures if rer_udarod.HAS_TRAINER else []))
def test_failures_raise_with_the_commands_messages(tmp_path, capfd, call, error, message):
    with pytest.raises(error, match=message):
        call(tmp_path)
    assert not os.path.exists(tmp_path / "m.bin")
    # The messages come as the exception, none on standard error.
    assert capfd.readouterr() == ("", "")


def test_warnings_come_as_python_warnings(tmp_path, capfd):
    lexicon = tmp_path / "words.lex"
    lexicon.write_text("the\tDT\ncat\tVB\n")
    with pytest.warns(UserWarning, match="WARNING: "):
        rer_udarod.compile_lexicon(lexicon, TINY, tmp_path / "l.bin")
    assert capfd.readouterr() == ("", "")
