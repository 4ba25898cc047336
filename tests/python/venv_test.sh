#!/bin/bash
# SPDX-License-Identifier: MIT
# venv_test.sh SOURCE: `pip install --no-build-isolation SOURCE` into a virtualenv that sees
# Debian's numpy and Pillow (--system-site-packages), then a Pillow user's first calls with it.
set -euo pipefail
source=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelvane-venv.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
# Offline: everything the build needs is Debian's.
"$scratch/venv/bin/pip" install --quiet --no-index --no-build-isolation "$source"
cd "$scratch"
env -u PYTHONPATH "$scratch/venv/bin/python" - "$scratch/venv" <<'PY'
import inspect
import pathlib
import sys

import numpy as np
from PIL import Image

import quelvane

assert quelvane.__file__.startswith(sys.argv[1]), quelvane.__file__
# A typed package: the marker and the types beside its __init__, and signatures that editors read.
package = pathlib.Path(quelvane.__file__).parent
assert (package / "py.typed").is_file() and (package / "__init__.pyi").is_file(), sorted(package.iterdir())
assert list(inspect.signature(quelvane.convert).parameters)[:3] == ["rgb", "format", "dither"]
image = Image.new("RGB", (5, 3), (200, 100, 50))
words = quelvane.convert(image)
assert words.shape == (3, 5) and words.dtype == np.uint16, words
assert (words == (200 >> 3) << 10 | (100 >> 3) << 5 | 50 >> 3).all(), words
PY
"$scratch/venv/bin/pip" uninstall --quiet --yes quelvane
if env -u PYTHONPATH "$scratch/venv/bin/python" -c "import quelvane" 2>/dev/null; then
  echo "quelvane is still importable after pip uninstall" >&2
  exit 1
fi
echo "installed, used and removed"
