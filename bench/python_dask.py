#!/usr/bin/python3
"""Scaling of rer_udarod.cluster.tag_files on a local Dask cluster against the command.

    PYTHONPATH=build/python bench/python_dask.py [--tagger build/rer_udarod] [--runs 3]
        [--tokens 4000000] [--files 16] [--block-size 1048576] [--sentences FILE] [MODEL]

The held-out Brown sentences repeated to --tokens tokens, in --files files. For 1, 2, 4 and 8
worker processes (one thread each, on 127.0.0.1): the median time of tag_files over the
files, once the cluster is up and has tagged them once, beside one command tagging them all.
Each output is checked against the command's.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from distributed import Client, LocalCluster

from rer_udarod.cluster import tag_files

here = os.path.dirname(os.path.abspath(__file__))
default_sentences = os.path.join(here, "..", "..", "shared", "conformance", "sentences.txt")
default_model = os.path.join(here, "..", "models", "en-brown-universal.bin")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tagger", default="build/rer_udarod")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--tokens", type=int, default=4_000_000)
    ap.add_argument("--files", type=int, default=16)
    ap.add_argument("--block-size", type=int, default=1 << 20)
    ap.add_argument("--sentences", default=default_sentences)
    ap.add_argument("model", nargs="?", default=default_model)
    args = ap.parse_args()
    with open(args.sentences, "rb") as f:
        lines = [line + b"\n" for line in f.read().splitlines()]
    per_pass = sum(len(line.split()) for line in lines)
    passes = max(1, -(-args.tokens // per_pass))
    every_line = lines * passes
    tokens = per_pass * passes
    work = tempfile.mkdtemp(prefix="rer_udarod-dask-")
    inputs, outputs = [], []
    for i in range(args.files):
        inputs.append(os.path.join(work, f"in{i:02}.txt"))
        outputs.append(os.path.join(work, f"out{i:02}.txt"))
        with open(inputs[-1], "wb") as f:
            f.writelines(every_line[i * len(every_line) // args.files:
                                    (i + 1) * len(every_line) // args.files])
    whole = os.path.join(work, "all.txt")
    with open(whole, "wb") as f:
        f.writelines(every_line)

    def command():
        with open(whole, "rb") as stdin:
            start = time.perf_counter()
            subprocess.run([args.tagger, args.model], stdin=stdin, stdout=subprocess.DEVNULL,
                           check=True)
            return time.perf_counter() - start

    command()
    alone = statistics.median(command() for _ in range(args.runs))
    print(f"{tokens} tokens in {args.files} files; the command alone: {alone:.2f} s, "
          f"{tokens / alone:,.0f} tokens/s")
    print("| workers | seconds | tokens per second | against the command |")
    print("|---|---|---|---|")
    for workers in (1, 2, 4, 8):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None) as cluster, \
                Client(cluster) as client:
            tag_files(client, inputs, outputs, args.model, block_size=args.block_size)
            times = []
            for _ in range(args.runs):
                start = time.perf_counter()
                tag_files(client, inputs, outputs, args.model, block_size=args.block_size)
                times.append(time.perf_counter() - start)
        seconds = statistics.median(times)
        print(f"| {workers} | {seconds:.2f} | {tokens / seconds:,.0f} | {alone / seconds:.2f} |")
    for source, output in zip(inputs, outputs):
        with open(source, "rb") as stdin, open(output, "rb") as tagged:
            expected = subprocess.run([args.tagger, args.model], stdin=stdin,
                                      stdout=subprocess.PIPE, check=True).stdout
            if tagged.read() != expected:
                sys.exit(f"{output} differs from the command's output")
    print("every output is the command's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
