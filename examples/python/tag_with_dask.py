#!/usr/bin/env python3
"""Tags many files on a Dask cluster with rer_udarod, each output in its input's order and
byte for byte what `rer_udarod MODEL [LEXICON] < INPUT` writes.

    tag_with_dask.py --scheduler tcp://HOST:8786 MODEL OUT_DIR INPUT...   # a running cluster
    tag_with_dask.py --workers 4 MODEL OUT_DIR INPUT...                   # one on this machine

OUT_DIR/NAME gets the tags of each INPUT named NAME. The workers read the inputs and the model
at the same absolute paths as here (shared storage, or copies on every machine); this script
writes the outputs. Prints the counts and the speed to standard error; exit status 1 when a
sentence could not be tagged (its line is empty, as in the tagger), 2 for a usage error.
"""
import argparse
import os
import sys
import time

from rer_udarod.cluster import tag_files


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", help="the address of a running scheduler")
    where.add_argument("--workers", type=int, help="start a cluster of N local processes")
    parser.add_argument("--lexicon", help="a lexicon (text or binary)")
    parser.add_argument("--block-size", type=int, default=4 << 20,
                        help="bytes of whole lines per task (default 4 MiB)")
    parser.add_argument("--threads", type=int, default=1,
                        help="tagging threads per task (default 1)")
    parser.add_argument("model")
    parser.add_argument("out_dir")
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args()
    names = [os.path.basename(path) for path in args.inputs]
    if len(set(names)) != len(names):
        parser.error("two inputs have the same name")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers wants at least 1")
    os.makedirs(args.out_dir, exist_ok=True)
    outputs = [os.path.join(args.out_dir, name) for name in names]

    from distributed import Client, LocalCluster
    cluster = None
    if args.workers is not None:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
    try:
        with Client(cluster if cluster is not None else args.scheduler) as client:
            start = time.perf_counter()
            report = tag_files(client, args.inputs, outputs, args.model, args.lexicon,
                               block_size=args.block_size, threads=args.threads)
            seconds = time.perf_counter() - start
    finally:
        if cluster is not None:
            cluster.close()
    for failure in report.failures:
        print(f"{failure.path}:{failure.line}: {failure.message}", file=sys.stderr)
    print(f"{len(outputs)} files, {report.sentences} sentences, {report.tokens} tokens in "
          f"{seconds:.2f} s: {report.tokens / seconds:,.0f} tokens/s", file=sys.stderr)
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
