#!/usr/bin/env python3
"""Times duradu and vazazeva against cat and openssl on the same files.

Paired rounds: every command runs once per round, in an order drawn anew each round
(fixed seed), so that all of them see the same machine state; the page cache is warm, written data is synced before each run and
each program replaces only its own earlier output. Wall time is taken around the
process and CPU time (user + system) from the kernel's accounting of the finished
child; peak memory from one more run of each under GNU time. Ratios are the medians of the per-round ratios, so they hold when the
machine's speed drifts; the range column is the slowest round against the fastest.

    bench/compare.py [--build DIR] [--baseline DIR] [--cpus LIST] [--rounds N]
                     [--small-rounds N] [--sizes NAME ...] [--transform] [--work DIR]

--baseline adds another build's programs to every round (its rows give "x base" and
"cpu x base", the medians of the per-round ratios of this build's wall and CPU times
to that one's). --cpus pins the whole
measurement, cat and openssl included. --transform also runs the transform benchmark
and prints the path the programs pick against the straightforward transform.
The work directory should be on an ordinary disk file system, not tmpfs.
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = {"empty": 0, "64KiB": 64 << 10, "1MiB": 1 << 20, "256MiB": 256 << 20, "1GiB": 1 << 30}
PASSWORD = b"Fuzzy Lemon Kwartz\n"


def run(argv, stdin=None, stdout=None):
    """(wall s, cpu s) of one run; exits when the command fails."""
    with open(stdin or os.devnull, "rb") as given, open(stdout or os.devnull, "wb") as taken:
        start = time.perf_counter_ns()
        child = subprocess.Popen(argv, stdin=given, stdout=taken, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = (time.perf_counter_ns() - start) / 1e9
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"failed ({code}): {' '.join(argv)}")
    return wall, usage.ru_utime + usage.ru_stime


def peak_kib(argv, stdin=None, stdout=None):
    """Peak resident memory of a run under GNU time, whose own small process is the
    parent: a child of this interpreter would inherit its peak."""
    report = os.path.join(os.path.dirname(stdin or stdout or argv[-1]), "time.out")
    with open(stdin or os.devnull, "rb") as given, open(stdout or os.devnull, "wb") as taken:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, stdin=given, stdout=taken,
                       stderr=subprocess.DEVNULL, check=True)
    with open(report) as f:
        return int(f.read().split()[-1])


def make_source(work, name, size):
    path = os.path.join(work, "src-" + name)
    if not os.path.exists(path) or os.path.getsize(path) != size:
        with open(path, "wb") as f:
            left = size
            while left:
                chunk = min(left, 1 << 24)
                f.write(os.urandom(chunk))
                left -= chunk
    return path


def commands(args, work, src, enc):
    password = os.path.join(work, "password")
    out = {
        "cat": (["cat", src], None, os.path.join(work, "out-cat")),
        "openssl": (["openssl", "enc", "-aes-256-ctr", "-pbkdf2", "-pass", "pass:bench", "-in", src,
                     "-out", os.path.join(work, "out-openssl")], None, None),
    }
    builds = [("", args.build)] + ([("base ", args.baseline)] if args.baseline else [])
    for prefix, build in builds:
        tag = "base" if prefix else "this"
        out[prefix + "duradu"] = ([os.path.join(build, "duradu", "duradu"), src,
                                   os.path.join(work, f"enc-{tag}")], password, None)
        out[prefix + "vazazeva"] = ([os.path.join(build, "vazazeva", "vazazeva"), enc,
                                     os.path.join(work, f"out-{tag}")], password, None)
    return out


def bench_size(args, work, name, size):
    src = make_source(work, name, size)
    enc = os.path.join(work, "enc-" + name)
    run([os.path.join(args.build, "duradu", "duradu"), src, enc], os.path.join(work, "password"))
    subprocess.run(["cat", src], stdout=subprocess.DEVNULL, check=True)  # warm the page cache
    table = commands(args, work, src, enc)
    rounds = args.rounds if size >= (64 << 20) else max(args.rounds, args.small_rounds)
    seen = {label: [] for label in table}
    # A new order every round: a command right behind a heavy one (openssl) pays for it,
    # and in a fixed order that would always be the same command.
    order = random.Random(size)
    for _ in range(rounds):
        labels = list(table)
        order.shuffle(labels)
        for label in labels:
            argv, stdin, stdout = table[label]
            os.sync()
            seen[label].append(run(argv, stdin, stdout))
    with open(src, "rb") as a, open(os.path.join(work, "out-this"), "rb") as b:
        if a.read() != b.read():
            sys.exit(f"round trip of {name} differs")
    def per_round(label, other, figure=0):  # 0: wall, 1: cpu
        return statistics.median(x[figure] / max(y[figure], 1e-9) for x, y in zip(seen[label], seen[other]))

    peaks = {label: peak_kib(*command) for label, command in table.items()}
    for label, results in seen.items():
        walls = sorted(r[0] for r in results)
        cpu = statistics.median(r[1] for r in results)
        base = label if label.startswith("base ") or f"base {label}" not in seen else f"base {label}"
        vs_base = f"{per_round(label, base):6.2f}" if base != label else "     -"
        cpu_vs_base = f"{per_round(label, base, 1):10.2f}" if base != label else "         -"
        per_gib = f"{cpu * (1 << 30) / size:7.2f}" if size >= (64 << 20) else "      -"
        print(f"| {name:6} | {label:13} | {statistics.median(walls):9.4f} | {walls[-1] / walls[0]:5.2f} | "
              f"{per_round(label, 'cat'):6.2f} | {per_round(label, 'openssl'):9.2f} | {vs_base} | "
              f"{cpu:7.4f} | {cpu_vs_base} | {per_gib} | {peaks[label] / 1024:8.1f} |")


def bench_transform(args):
    binary = os.path.join(args.build, "bench", "bench_transform")
    if not os.path.exists(binary):
        sys.exit(f"no {binary}: build with the benchmarks")
    # Repetitions interleaved at random, so a drift of the machine's speed meets every
    # benchmark alike; the fastest repetition of each is the one least disturbed.
    report = json.loads(subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=10", "--benchmark_min_time=0.05",
         "--benchmark_enable_random_interleaving=true"], capture_output=True, text=True, check=True).stdout)
    picked = report["context"]["picked_path"]
    fastest = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "iteration":
            fastest[b["run_name"]] = min(fastest.get(b["run_name"], float("inf")), b["real_time"])
    print(f"transform, one core, path {picked}, fastest of 10 interleaved repetitions:\n")
    print("| direction | geometry | straightforward ns | picked ns | x faster |")
    print("|-----------|----------|--------------------|-----------|----------|")
    def order(run_name):
        direction, _, geometry = run_name.split("/")
        wide, high = geometry.split("x")
        return direction != "encrypt", -int(wide) * int(high)

    for run_name in sorted(fastest, key=order):
        ns = fastest[run_name]
        direction, path, geometry = run_name.split("/")
        if path != picked:
            continue
        reference = fastest[f"{direction}/reference/{geometry}"]
        print(f"| {direction:9} | {geometry:8} | {reference:18.0f} | {ns:9.0f} | {reference / ns:8.1f} |")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--baseline")
    parser.add_argument("--cpus", help="processors for the whole measurement, e.g. 3 or 0,1")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--small-rounds", type=int, default=21, help="at least this many below 64 MiB")
    parser.add_argument("--sizes", nargs="+", default=["empty", "64KiB", "1MiB", "256MiB"], choices=SIZES)
    parser.add_argument("--transform", action="store_true")
    parser.add_argument("--work", default=os.path.join(HERE, "..", "build", "bench-files"))
    args = parser.parse_args()
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})
    os.makedirs(args.work, exist_ok=True)
    with open(os.path.join(args.work, "password"), "wb") as f:
        f.write(PASSWORD)
    print(f"{len(os.sched_getaffinity(0))} of {os.cpu_count()} hardware threads, files in {args.work}\n")
    if args.transform:
        bench_transform(args)
    print("| file   | program       |  median s | range | x cat | x openssl | x base | cpu s   | cpu x base | cpu/GiB | peak MiB |")
    print("|--------|---------------|-----------|-------|-------|-----------|--------|---------|------------|---------|----------|")
    for name in args.sizes:
        bench_size(args, args.work, name, SIZES[name])
    for leftover in os.listdir(args.work):
        if leftover.startswith(("enc-", "out-")):
            os.remove(os.path.join(args.work, leftover))


if __name__ == "__main__":
    main()
