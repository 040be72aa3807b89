"""Models by name in Python: a catalogued name or alias, a file that shadows it, and a name
found nowhere, which fails as a missing file does."""
import os

import pytest

import rer_udarod
from conftest import TINY


@pytest.mark.parametrize("name, file, tags", [
    ("en", "en-ewt-upos.bin", ["DET", "NOUN", "VERB", "PUNCT"]),
    ("en-brown-universal", "en-brown-universal.bin", ["DET", "NOUN", "VERB", "."]),
    ("en-brown", "en-brown-universal.bin", ["DET", "NOUN", "VERB", "."]),
])
def test_a_name_loads_its_model(name, file, tags, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    tagger = rer_udarod.Tagger(name)
    assert os.path.basename(tagger.model_path) == file
    assert tagger.tag("The cat sat .".split()) == tags


def test_a_file_shadows_a_name(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with open(TINY, "rb") as source, open("en", "wb") as copy:
        copy.write(source.read())
    tagger = rer_udarod.Tagger("en")
    assert tagger.model_path == str(tmp_path / "en")
    assert tagger.labels == ["DT", "NN"]


def test_a_name_found_nowhere_is_a_missing_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError) as raised:
        rer_udarod.Tagger("no-such-model")
    assert raised.value.strerror == (
        f'ERROR: crf model "{tmp_path}/no-such-model": No such file or directory\n'
        f'ERROR: could not open crf model "{tmp_path}/no-such-model"')
