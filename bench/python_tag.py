#!/usr/bin/python3
"""The Python package against the command: per-call overhead on short sentences, and
tag_many's throughput on the held-out Brown sentences.

    PYTHONPATH=build/python bench/python_tag.py [--tagger build/rer_udarod] [--runs 5]
        [--tokens 1000000] [--sentences FILE] [MODEL]

Overhead: microseconds per Tagger.tag call on an empty sentence and on a 4-token one, beside
the command's time per 4-token sentence (a file of that line repeated). Throughput: tokens per
second of tag_many on the sentences split beforehand (threads 1, 2, 4, 8), and of the command
on the same lines (its time on the input less its time on empty input). Medians of --runs.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import rer_udarod

here = os.path.dirname(os.path.abspath(__file__))
default_sentences = os.path.join(here, "..", "..", "shared", "conformance", "sentences.txt")
default_model = os.path.join(here, "..", "models", "en-brown-universal.bin")


def command_seconds(tagger, model, path):
    with open(path, "rb") as stdin:
        start = time.perf_counter()
        subprocess.run([tagger, model], stdin=stdin, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start


def command_tagging_seconds(tagger, model, path, empty, runs):
    command_seconds(tagger, model, path)  # the page cache
    return statistics.median(command_seconds(tagger, model, path) -
                             command_seconds(tagger, model, empty) for _ in range(runs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tagger", default="build/rer_udarod")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--tokens", type=int, default=1_000_000)
    ap.add_argument("--sentences", default=default_sentences)
    ap.add_argument("model", nargs="?", default=default_model)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="rer_udarod-bench-")
    empty = os.path.join(work, "empty.txt")
    open(empty, "wb").close()
    tagger = rer_udarod.Tagger(args.model)

    short = "The cat sat .".split(" ")
    calls = 200_000
    per_call = {}
    for name, words in (("empty", []), ("4 tokens", short)):
        times = []
        for _ in range(args.runs):
            start = time.perf_counter()
            for _ in range(calls):
                tagger.tag(words)
            times.append((time.perf_counter() - start) / calls)
        per_call[name] = statistics.median(times)
    short_file = os.path.join(work, "short.txt")
    with open(short_file, "w") as f:
        f.write("The cat sat .\n" * calls)
    command_short = command_tagging_seconds(args.tagger, args.model, short_file, empty,
                                            args.runs) / calls
    print(f"per call: tag([]) {per_call['empty'] * 1e6:.2f} us, tag(4 tokens) "
          f"{per_call['4 tokens'] * 1e6:.2f} us; the command {command_short * 1e6:.2f} us a "
          f"4-token sentence ({calls} sentences)")

    with open(args.sentences, "rb") as f:
        lines = f.read().splitlines()
    per_pass = sum(len(line.split()) for line in lines)
    passes = max(1, -(-args.tokens // per_pass))
    big = os.path.join(work, "input.txt")
    with open(big, "wb") as f:
        f.write(b"".join(line + b"\n" for line in lines) * passes)
    every_line = lines * passes
    start = time.perf_counter()
    sentences = [[t for t in line.split(b" ") if t] for line in every_line]
    split_seconds = time.perf_counter() - start
    tokens = per_pass * passes
    command = tokens / command_tagging_seconds(args.tagger, args.model, big, empty, args.runs)
    print(f"{tokens} tokens ({len(sentences)} sentences); splitting them in Python "
          f"{split_seconds:.2f} s")
    print(f"the command: {command:,.0f} tokens/s")
    for threads in (1, 2, 4, 8):
        times = []
        for _ in range(args.runs):
            start = time.perf_counter()
            tagger.tag_many(sentences, threads=threads)
            times.append(time.perf_counter() - start)
        rate = tokens / statistics.median(times)
        print(f"tag_many, {threads} thread{'s' if threads > 1 else ''}: {rate:,.0f} tokens/s, "
              f"{rate / command:.2f} of the command")
    return 0


if __name__ == "__main__":
    sys.exit(main())
