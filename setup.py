"""Builds the Python package bptsegment: python/bptsegment/ and its native module bptsegment._core,
which the project's CMake build compiles (target bptsegment_python, over the static core).

    pip install --no-build-isolation .

needs cmake, a C++17 compiler, pybind11 (Debian's pybind11-dev), the interpreter's headers and
the Boost.Graph headers; nothing is downloaded. What the build writes goes to build-python/ of the
source tree, or to the folder that BPTSEGMENT_BUILD_DIR names; a second build there is
incremental. CMAKE_ARGS adds options to the CMake configuration (-DCMAKE_BUILD_TYPE=... overrides
Release); CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the processors).
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
BUILD_DIR = pathlib.Path(os.environ.get("BPTSEGMENT_BUILD_DIR") or ROOT / "build-python").resolve()


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(bptsegment VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Builds the extension with CMake and copies the module where setuptools packs it."""

    def build_extension(self, ext):
        cmake_dir = BUILD_DIR / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(cmake_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBPT_BUILD_PYTHON=ON", "-DBPT_BUILD_TESTS=OFF", "-DBPT_BUILD_JAVA=OFF", "-DBPT_BUILD_TOOLS=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
        ] + shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.run(["cmake", "--build", str(cmake_dir), "--target", "bptsegment_python", "-j", jobs], check=True)
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        built = cmake_dir / "python" / "bptsegment" / target.name
        if not built.is_file():
            raise RuntimeError(f"the CMake build made no {built}: does CMake find the interpreter {sys.executable}?")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


BUILD_DIR.mkdir(parents=True, exist_ok=True)
setup(
    name="bptsegment",
    version=project_version(),
    description="Interactive foreground/background segmentation of colour images with a binary partition tree",
    long_description=(ROOT / "README.md").read_text(encoding="utf-8"),
    long_description_content_type="text/markdown",
    license="Apache-2.0",
    python_requires=">=3.8",
    install_requires=["numpy"],
    package_dir={"": "python"},
    packages=["bptsegment"],
    ext_modules=[Extension("bptsegment._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
    options={
        "build": {"build_base": str(BUILD_DIR / "setuptools")},
        "egg_info": {"egg_base": str(BUILD_DIR)},
    },
)
