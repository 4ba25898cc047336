#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# examples_test.sh EXAMPLES: both example scripts convert a small folder of pictures, and give
# the same files; the Dask one on a local cluster of two workers.
set -euo pipefail
examples="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/quelvane-examples-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/pictures"
/usr/bin/python3 - "$scratch/pictures" <<'PY'
import sys
import numpy as np
from PIL import Image
rng = np.random.default_rng(1)
for i in range(4):
    Image.fromarray(rng.integers(0, 256, size=(20 + i, 30 + i, 3), dtype=np.uint8)).save(f"{sys.argv[1]}/p{i}.png")
open(f"{sys.argv[1]}/notes.txt", "w").write("not a picture\n")
PY
/usr/bin/python3 "$examples/convert_folder.py" "$scratch/pictures" "$scratch/plain" --format R5G6B5 >/dev/null
/usr/bin/python3 "$examples/dask_folder.py" --workers 2 \
  "$scratch/pictures" "$scratch/dask" --format R5G6B5 >/dev/null 2>"$scratch/dask.log" || { cat "$scratch/dask.log"; exit 1; }
[ "$(ls "$scratch/plain" | tr '\n' ' ')" = "p0.bmp p1.bmp p2.bmp p3.bmp " ] || { ls "$scratch/plain"; exit 1; }
diff -r "$scratch/plain" "$scratch/dask"
echo "examples_test: both examples wrote the same four BMP files"
