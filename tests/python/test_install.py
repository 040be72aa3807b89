"""The package builds and installs with pip in a fresh virtual environment made from Debian's
python3 with its packages, offline, and the installed module tags."""
import os
import shutil
import subprocess

import pytest

from conftest import MODEL, ROOT

# What pip needs of the repository to build the package.
SOURCES = ["CMakeLists.txt", "pyproject.toml", "setup.py", "cmake", "include", "src", "tools",
           "python"]


@pytest.mark.skipif(not os.path.exists("/usr/bin/python3"), reason="needs Debian's python3")
def test_pip_installs_the_package_in_a_fresh_venv(tmp_path):
    source = tmp_path / "source"
    source.mkdir()
    for name in SOURCES:
        if os.path.isdir(os.path.join(ROOT, name)):
            shutil.copytree(os.path.join(ROOT, name), source / name)
        else:
            shutil.copy(os.path.join(ROOT, name), source / name)
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    env["PIP_NO_INDEX"] = "1"  # Debian's packages only: no registry
    done = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation",
                           "--no-index", str(source)], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    assert done.returncode == 0, done.stdout.decode(errors="replace")[-5000:]
    check = ("import rer_udarod, sys; t = rer_udarod.Tagger(sys.argv[1]); "
             "print(rer_udarod.__file__); print(' '.join(t.tag('The cat sat .'.split())))")
    done = subprocess.run([str(venv / "bin" / "python"), "-c", check, MODEL], env=env,
                          cwd=tmp_path, stdout=subprocess.PIPE, check=True)
    where, tags = done.stdout.decode().splitlines()
    assert where.startswith(str(venv)) and tags == "DET NOUN VERB ."
