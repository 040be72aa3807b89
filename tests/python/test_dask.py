"""Tagging files on a local Dask cluster of two worker processes: the command's output."""
import os
import subprocess
import sys

import pytest

from conftest import MODEL, LEXICON, ROOT, TINY, cat_lexicon_without_tags, run

distributed = pytest.importorskip("distributed")
from rer_udarod.cluster import _output_file, read_block, tag_files  # noqa: E402  (needs dask)

EXAMPLE = os.path.join(ROOT, "examples", "python", "tag_with_dask.py")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    try:
        with distributed.Client(cluster) as client:
            yield client
    finally:
        cluster.close()


def split(text, parts, folder):
    """`text` cut into `parts` files at line ends (the last without its final newline)."""
    lines = text.splitlines(keepends=True)
    paths = []
    for i in range(parts):
        path = folder / f"part{i}.txt"
        chunk = b"".join(lines[i * len(lines) // parts:(i + 1) * len(lines) // parts])
        path.write_bytes(chunk[:-1] if i == parts - 1 else chunk)
        paths.append(path)
    empty = folder / "empty.txt"
    empty.write_bytes(b"")
    return paths + [empty]


@pytest.mark.parametrize("lexicon, block_size", [(None, 1000), (LEXICON, 1 << 20)])
def test_files_tagged_on_the_cluster_are_the_commands(client, tagger_command, heldout,
                                                      tmp_path, lexicon, block_size):
    inputs = split(heldout, 5, tmp_path)
    outputs = [tmp_path / f"out{i}.txt" for i in range(len(inputs))]
    report = tag_files(client, inputs, outputs, MODEL, lexicon, block_size=block_size)
    assert report.sentences == len(heldout.splitlines()) and report.failures == []
    for source, output in zip(inputs, outputs):
        command = [tagger_command, MODEL] + ([lexicon] if lexicon else [])
        assert output.read_bytes() == run(command, source.read_bytes()), source


def test_the_example_script_on_the_running_cluster(client, tagger_command, heldout,
                                                   tmp_path):
    inputs = split(heldout, 3, tmp_path)
    address = client.scheduler.address
    done = subprocess.run([sys.executable, EXAMPLE, "--scheduler", address, "--block-size",
                           "5000", MODEL, str(tmp_path / "out")] + [str(p) for p in inputs],
                          stderr=subprocess.PIPE)
    assert done.returncode == 0, done.stderr.decode()
    assert b"tokens/s" in done.stderr
    for source in inputs:
        assert (tmp_path / "out" / source.name).read_bytes() == run(
            [tagger_command, MODEL], source.read_bytes())


def test_sentences_that_cannot_be_tagged_are_reported(client, tmp_path):
    lexicon = tmp_path / "no-tags.lex.bin"
    lexicon.write_bytes(cat_lexicon_without_tags(2))
    source = tmp_path / "in.txt"
    source.write_bytes(b"the\nthe cat\n\nthe\n" * 3)
    report = tag_files(client, [source], [tmp_path / "out.txt"], TINY, lexicon, block_size=7)
    assert (tmp_path / "out.txt").read_bytes() == b"the/DT\n\n\nthe/DT\n" * 3
    assert [(f.line, f.message) for f in report.failures] == [
        (line, 'ERROR: no tag allowed for word "cat"') for line in (2, 6, 10)]
    with pytest.raises(FileNotFoundError):
        tag_files(client, [source], [tmp_path / "x"], tmp_path / "absent.bin")


def test_blocks_hold_each_line_once(tmp_path):
    path = tmp_path / "lines.txt"
    text = b"a b\n\nccc\nd e f\ng"
    path.write_bytes(text)
    for size in range(1, len(text) + 2):
        lines = []
        for start in range(0, len(text), size):
            lines += read_block(str(path), start, min(start + size, len(text)))
        assert lines == text.split(b"\n"), size


def test_outputs_are_refused_before_anything_is_tagged(client, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    source, other = tmp_path / "in.txt", tmp_path / "other.txt"
    source.write_bytes(b"the cat\n")
    other.write_bytes(b"the\n")
    (tmp_path / "old.txt").write_bytes(b"old")
    (tmp_path / "folder").mkdir()
    for link, target in [("in-link", "in.txt"), ("model-link", MODEL), ("old-link", "old.txt")]:
        (tmp_path / link).symlink_to(target)
    same = '"{}" is the same file as the input "{}": writing it would destroy what is read; ' \
           "give another output path"
    twice = '"{}" is the same file as the output "{}": give each input its own output'
    folder = 'ERROR: cannot write "{}": it is a folder; give the path of a file to write'
    cases = [
        ([source], [source], ValueError, "ERROR: the output " + same.format(source, source)),
        ([source], ["in-link"], ValueError, "ERROR: the output " + same.format("in-link", source)),
        ([source], ["model-link"], ValueError,
         "ERROR: the output " + same.format("model-link", MODEL)),
        ([source, other], ["out", "./out"], ValueError,
         "ERROR: the output " + twice.format("./out", "out")),
        ([source, other], ["old.txt", "old-link"], ValueError,
         "ERROR: the output " + twice.format("old-link", "old.txt")),
        ([source], ["."], IsADirectoryError, folder.format(".")),
        ([source], ["folder"], IsADirectoryError, folder.format("folder")),
    ]
    before = sorted(os.listdir(tmp_path))
    for inputs, outputs, error, message in cases:
        with pytest.raises(error) as raised:
            tag_files(client, inputs, outputs, MODEL)
        got = raised.value.strerror if error is IsADirectoryError else str(raised.value)
        assert got == message, outputs
    assert sorted(os.listdir(tmp_path)) == before
    assert (source.read_bytes(), (tmp_path / "old.txt").read_bytes()) == (b"the cat\n", b"old")


def test_outputs_are_written_as_the_commands_write_them(client, tagger_command, heldout,
                                                       tmp_path):
    [source, _] = split(heldout, 1, tmp_path)
    expected = run([tagger_command, MODEL], source.read_bytes())
    (tmp_path / "target.txt").write_bytes(b"old")
    (tmp_path / "link.txt").symlink_to("target.txt")
    (tmp_path / "plain.txt.part").write_bytes(b"someone else's")
    # The same input twice, each to its own output.
    tag_files(client, [source, source], [tmp_path / "link.txt", tmp_path / "plain.txt"], MODEL,
              block_size=2000)
    assert os.readlink(tmp_path / "link.txt") == "target.txt"
    assert (tmp_path / "target.txt").read_bytes() == expected
    assert (tmp_path / "plain.txt").read_bytes() == expected
    assert (tmp_path / "plain.txt.part").read_bytes() == b"someone else's"
    assert sorted(os.listdir(tmp_path)) == ["empty.txt", "link.txt", "part0.txt", "plain.txt",
                                            "plain.txt.part", "target.txt"]
    umask = os.umask(0)
    os.umask(umask)
    assert os.stat(tmp_path / "plain.txt").st_mode & 0o777 == 0o666 & ~umask


def test_an_output_that_fails_keeps_the_old_file(tmp_path):
    target = tmp_path / "out.txt"
    target.write_bytes(b"old")
    with pytest.raises(RuntimeError):
        with _output_file(str(target)) as out:
            out.write(b"half")
            raise RuntimeError("a worker failed")
    assert target.read_bytes() == b"old" and os.listdir(tmp_path) == ["out.txt"]
