"""Builds the module rer_udarod._rer_udarod with the project's CMake build (the library, the
compilers and the trainer linked into it), for the interpreter that runs this, and puts the
commands rer_udarod and rer_udarod-tool (run by the console scripts of the same names) and the
shipped models (models/*.bin and catalogue.tsv) in the package.

RER_UDAROD_CMAKE_ARGS adds arguments to CMake's configuration (for example
"-DRER_UDAROD_TRAINER=OFF" where liblbfgs is missing); RER_UDAROD_BUILD_JOBS sets the
parallel jobs (every core by default).
"""
import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
# The commands built with the module and carried in the package (rer_udarod/bin).
COMMANDS = ["rer_udarod", "rer_udarod-tool"]


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(rer_udarod VERSION ([0-9.]+)", f.read()).group(1)


class CMakeExtension(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        args = [
            "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DRER_UDAROD_PYTHON=ON", "-DRER_UDAROD_TESTS=OFF", "-DRER_UDAROD_BENCHMARKS=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        try:
            import pybind11
            args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks where pybind11-dev puts it
        args += shlex.split(os.environ.get("RER_UDAROD_CMAKE_ARGS", ""))
        jobs = os.environ.get("RER_UDAROD_BUILD_JOBS") or str(os.cpu_count() or 1)
        subprocess.run(["cmake"] + args, check=True)
        subprocess.run(["cmake", "--build", build, "--target", ext.target] + COMMANDS +
                       ["-j", jobs], check=True)
        built = os.path.join(build, "python", "rer_udarod", os.path.basename(
            self.get_ext_filename(ext.name)))
        destination = self.get_ext_fullpath(ext.name)
        package = os.path.dirname(destination)
        os.makedirs(package, exist_ok=True)
        shutil.copyfile(built, destination)
        # The commands, which the console scripts run, and the shipped models, which load
        # by name from the package.
        os.makedirs(os.path.join(package, "bin"), exist_ok=True)
        for command in COMMANDS:
            shutil.copy(os.path.join(build, command), os.path.join(package, "bin", command))
        models = os.path.join(package, "models")
        os.makedirs(models, exist_ok=True)
        for name in os.listdir(os.path.join(ROOT, "models")):
            if name.endswith(".bin") or name in ("catalogue.tsv", "README.md"):
                shutil.copyfile(os.path.join(ROOT, "models", name), os.path.join(models, name))
        # The licenses of the treebanks the models were trained on travel with them.
        shutil.copytree(os.path.join(ROOT, "models", "licenses"),
                        os.path.join(models, "licenses"), dirs_exist_ok=True)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("rer_udarod._rer_udarod", "_rer_udarod")],
    cmdclass={"build_ext": CMakeBuild},
    # Not build/, the CMake build folder the README uses.
    options={"build": {"build_base": "build-python"}},
    zip_safe=False,
)
