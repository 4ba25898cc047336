#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Fans the conversion of a large folder out over Dask workers.

    dask_folder.py SOURCE TARGET [--scheduler tcp://HOST:8786] [--format X1R5G5B5] [--dither none]
                   [--emit bmp|raw|c] [--background '#RRGGBB']

Without --scheduler it starts a local cluster of one worker process per core. With the address
of a running Dask scheduler (`dask scheduler` on one machine, `dask worker tcp://HOST:8786` on
the others) the same script spreads the pictures over those machines; SOURCE and TARGET must
then be paths that every worker sees, such as a shared folder, and every worker needs the
quelvane module installed. Each task converts one picture
with the module's GIL-free conversion, so threads of one worker convert in parallel too.

As quelvane-cli does, pictures whose outputs would share a name (a.jpg and a.png both to a.bmp)
are refused before any task starts, and transparent parts are laid over the background. Each
output is written by the module's writer: a task that Dask retries after its worker was killed
left no temporary file behind where the file system makes unnamed files (docs/python.md).
"""
import argparse
import pathlib
import sys

from dask.distributed import Client, LocalCluster, as_completed

from convert_folder import add_options, convert_one, pictures_in, refuse_shared_outputs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_options(parser)
    parser.add_argument("--scheduler", help="address of a Dask scheduler; default: a local cluster")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster (default: one per core)")
    args = parser.parse_args()
    target = pathlib.Path(args.target)
    sources = pictures_in(args.source)
    if refuse_shared_outputs(sources, target, args.emit):
        return 1
    target.mkdir(parents=True, exist_ok=True)

    cluster = None if args.scheduler else LocalCluster(n_workers=args.workers, processes=True,
                                                       threads_per_worker=1)
    with Client(args.scheduler or cluster) as client:
        # The workers, wherever they run, get the conversion code from here; each needs the
        # quelvane module installed.
        client.upload_file(str(pathlib.Path(__file__).with_name("convert_folder.py")))
        futures = {client.submit(convert_one, s, target, args.format, args.dither, args.emit, args.background,
                                 pure=False): s
                   for s in sources}
        failed = 0
        for done, future in enumerate(as_completed(futures), 1):
            try:
                written = future.result()
                print(f"[{done}/{len(sources)}] {written}")
            except (OSError, ValueError) as error:
                print(f"{futures[future]}: {error}", file=sys.stderr)
                failed += 1
    if cluster is not None:
        cluster.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
