#!/usr/bin/env python3
"""Measures the tagger on one model: load time, tokens per second and peak memory.

    bench/tag.py [--tagger build/rer_udarod] [--runs 5] [--tokens 1000000] MODEL [LEXICON]

The input is the given sentences file (default: the held-out Brown sentences of the shared
conformance data) repeated to at least --tokens tokens. Load time is the whole process on
empty input; throughput is (tokens) / (time tagging the input - load time). Each figure is
the median of --runs runs, with the spread (min-max).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
default_sentences = os.path.join(here, '..', '..', 'shared', 'conformance', 'sentences.txt')


def run(cmd, stdin_path):
    with open(stdin_path, 'rb') as stdin:
        start = time.perf_counter()
        p = subprocess.run(['/usr/bin/time', '-v'] + cmd, stdin=stdin, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
    err = p.stderr.decode(errors='replace')
    if p.returncode != 0:
        sys.exit(f'{cmd} failed:\n{err}')
    rss = int(re.search(r'Maximum resident set size \(kbytes\): (\d+)', err).group(1))
    return elapsed, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tagger', default='build/rer_udarod')
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--tokens', type=int, default=1_000_000)
    ap.add_argument('--sentences', default=default_sentences)
    ap.add_argument('model')
    ap.add_argument('lexicon', nargs='?')
    args = ap.parse_args()

    lines = open(args.sentences, 'rb').read().splitlines(keepends=True)
    per_pass = sum(len(l.split()) for l in lines)
    passes = max(1, -(-args.tokens // per_pass))
    tokens = per_pass * passes
    work = tempfile.mkdtemp(prefix='rer_udarod-bench-')
    big = os.path.join(work, 'input.txt')
    with open(big, 'wb') as f:
        for _ in range(passes):
            f.writelines(lines)
    empty = os.path.join(work, 'empty.txt')
    open(empty, 'wb').close()

    cmd = [args.tagger, args.model] + ([args.lexicon] if args.lexicon else [])
    run(cmd, big)  # warm the page cache
    loads, loadrss, tags, rss = [], [], [], []
    for _ in range(args.runs):
        t, m = run(cmd, empty)
        loads.append(t)
        loadrss.append(m)
        t, m = run(cmd, big)
        tags.append(t)
        rss.append(m)
    load = statistics.median(loads)
    rates = sorted(tokens / max(t - load, 1e-9) for t in tags)
    size = os.path.getsize(args.model)
    print(f'model       {args.model} ({size / 1e6:.1f} MB)' + (f', lexicon {args.lexicon}' if args.lexicon else ''))
    print(f'input       {tokens} tokens ({passes} x {per_pass})')
    print(f'load        {load * 1000:.1f} ms median ({min(loads) * 1000:.1f}-{max(loads) * 1000:.1f}), '
          f'{statistics.median(loadrss) / 1024:.1f} MB peak')
    print(f'throughput  {statistics.median(rates):,.0f} tokens/s median ({rates[0]:,.0f}-{rates[-1]:,.0f}), '
          f'whole run {statistics.median(tags):.2f} s')
    print(f'peak memory {statistics.median(rss) / 1024:.1f} MB')
    for p in (big, empty):
        os.unlink(p)
    os.rmdir(work)


if __name__ == '__main__':
    main()
