# SPDX-License-Identifier: MIT
"""`pip install .`: the Python module built by this tree's CMake build, the library inside it.

The package python/quelvane holds the module's Python side and types; its extension
`quelvane._quelvane` is made with pybind11 from Debian's pybind11-dev: CMake configures a build
without the window in a folder of its own and builds the extension's target alone.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent
# The project's one version, as CMake's project() states it.
VERSION = re.search(r"project\(quelvane VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DQUELVANE_GUI=OFF", "-DQUELVANE_BENCH=OFF",
                     # The library inside the extension: a virtualenv has no libquelvane.so to find.
                     "-DQUELVANE_SHARED_PROGRAMS=OFF", f"-DPYTHON_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "quelvane_python",
                        "--parallel", str(os.cpu_count() or 1)], check=True)
        built = next((build / "python" / "quelvane").glob("_quelvane*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


# Its own build folder, as setuptools' default build/ is where CMake builds go.
BUILD = "build-python"
os.makedirs(SOURCE / BUILD, exist_ok=True)

setup(
    packages=["quelvane"],
    package_dir={"quelvane": "python/quelvane"},
    # The types and the marker that says the package has them.
    package_data={"quelvane": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("quelvane._quelvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD}, "egg_info": {"egg_base": BUILD}},
    version=VERSION,
)
