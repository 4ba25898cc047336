#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# examples_test.sh EXAMPLES QUELVANE_CLI: both example scripts convert a small folder of
# pictures, one with transparent pixels among them, into the files quelvane-cli writes for it,
# the Dask one on a local cluster of two workers, over black and over another background; and
# both refuse pictures whose outputs would share a name before anything is written.
set -euo pipefail
examples="$1"
cli="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/quelvane-examples-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/pictures" "$scratch/clash"
/usr/bin/python3 - "$scratch/pictures" "$scratch/clash" <<'PY'
import sys
import numpy as np
from PIL import Image
rng = np.random.default_rng(1)
for i in range(3):
    Image.fromarray(rng.integers(0, 256, size=(20 + i, 30 + i, 3), dtype=np.uint8)).save(f"{sys.argv[1]}/p{i}.png")
# Every alpha from clear to opaque, over colours that round differently.
Image.fromarray(rng.integers(0, 256, size=(16, 16, 4), dtype=np.uint8), "RGBA").save(f"{sys.argv[1]}/p3.png")
open(f"{sys.argv[1]}/notes.txt", "w").write("not a picture\n")
Image.new("RGB", (4, 3), (10, 200, 30)).save(f"{sys.argv[2]}/a.jpg")
Image.new("RGBA", (4, 3), (10, 200, 30, 100)).save(f"{sys.argv[2]}/a.png")
Image.new("RGB", (4, 3), (10, 200, 30)).save(f"{sys.argv[2]}/b.png")
PY
fail() { echo "examples_test: $*" >&2; exit 1; }
dask() { /usr/bin/python3 "$examples/dask_folder.py" --workers 2 "$@" >/dev/null 2>"$scratch/dask.log" || { cat "$scratch/dask.log"; exit 1; }; }
# With no options the examples take quelvane-cli's defaults.
/usr/bin/python3 "$examples/convert_folder.py" "$scratch/pictures" "$scratch/plain" >/dev/null
dask "$scratch/pictures" "$scratch/dask" --format R5G6B5 --dither ordered
dask "$scratch/pictures" "$scratch/dask-blue" --format R5G6B5 --dither ordered --background '#3366CC'
mkdir "$scratch/cli-defaults" "$scratch/cli" "$scratch/cli-blue"
"$cli" convert "$scratch"/pictures/p*.png --out-dir "$scratch/cli-defaults"
"$cli" convert -f R5G6B5 -d ordered "$scratch"/pictures/p*.png --out-dir "$scratch/cli"
"$cli" convert -f R5G6B5 -d ordered --background '#3366CC' "$scratch"/pictures/p*.png --out-dir "$scratch/cli-blue"
[ "$(ls "$scratch/plain" | tr '\n' ' ')" = "p0.bmp p1.bmp p2.bmp p3.bmp " ] || fail "convert_folder wrote $(ls "$scratch/plain")"
diff -r "$scratch/cli-defaults" "$scratch/plain" || fail "convert_folder's files differ from quelvane-cli's with the defaults"
diff -r "$scratch/cli" "$scratch/dask" || fail "dask_folder's files differ from quelvane-cli's"
diff -r "$scratch/cli-blue" "$scratch/dask-blue" || fail "dask_folder's files over #3366CC differ from quelvane-cli's"
cmp -s "$scratch/cli/p3.bmp" "$scratch/cli-blue/p3.bmp" && fail "the background made no difference to the transparent picture"

# a.jpg and a.png would both become a.bmp: refused, both named, nothing written.
for example in convert_folder.py dask_folder.py; do
  if /usr/bin/python3 "$examples/$example" "$scratch/clash" "$scratch/clash-out" >/dev/null 2>"$scratch/clash.log"; then
    fail "$example converted a.jpg and a.png into one a.bmp"
  fi
  grep -qx "$scratch/clash/a.png: the output $scratch/clash-out/a.bmp is also the output of $scratch/clash/a.jpg" "$scratch/clash.log" ||
    fail "$example said: $(cat "$scratch/clash.log")"
  [ ! -e "$scratch/clash-out" ] || fail "$example wrote $(ls "$scratch/clash-out") before refusing"
done
echo "examples_test: both examples wrote quelvane-cli's four BMP files, and refused a shared name"
