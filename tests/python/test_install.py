"""The package builds and installs with pip in a fresh virtual environment made from Debian's
python3 with its packages, offline, and the installed module tags."""
import os
import shutil
import subprocess

import pytest

from conftest import MODEL, ROOT

# What pip needs of the repository to build the package.
SOURCES = ["CMakeLists.txt", "pyproject.toml", "setup.py", "cmake", "include", "models", "src",
           "tools", "python"]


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

    # Models by name from the package's own folder: the source tree, where a build that is not
    # installed finds them, is gone.
    shutil.rmtree(source)
    env.pop("RER_UDAROD_MODELS", None)
    by_name = ("import rer_udarod; t = rer_udarod.Tagger('en'); print(t.model_path); "
               "print(' '.join(t.tag('The cat sat .'.split())))")
    done = subprocess.run([str(venv / "bin" / "python"), "-c", by_name], env=env, cwd=tmp_path,
                          stdout=subprocess.PIPE, check=True)
    package = os.path.dirname(where)
    assert done.stdout.decode() == (os.path.join(package, "models", "en-ewt-upos.bin") +
                                    "\nDET NOUN VERB PUNCT\n")

    # The console scripts run the package's commands, which take the names too.
    done = subprocess.run([str(venv / "bin" / "rer_udarod"), "en-brown"], input=b"The cat sat .\n",
                          env=env, cwd=tmp_path, stdout=subprocess.PIPE, check=True)
    assert done.stdout == b"The/DET cat/NOUN sat/VERB ./.\n"
    done = subprocess.run([str(venv / "bin" / "rer_udarod-tool"), "models", "en-xpos"], env=env,
                          cwd=tmp_path, stdout=subprocess.PIPE, check=True)
    assert done.stdout.decode() == os.path.join(package, "models", "en-ewt-xpos.bin") + "\n"
