#!/usr/bin/env python3
"""Times duradu and vazazeva against cp, dd, openssl and their floors on the same files.

Paired rounds: every command runs once per round, in an order drawn anew each round
(fixed seed), so that all of them see the same machine state; the page cache is warm.
Every command opens, empties or creates, and closes its own output, as the programs
do, in two cases: a new file (the earlier output removed before the run) and a
replaced one (the earlier output there); written data is synced before each run,
outside the timing. Wall time is taken around the process and CPU time (user +
system) from the kernel's accounting of the finished child; peak memory from one
more run of each under GNU time. Ratios are the medians of the per-round ratios, so
they hold when the machine's speed drifts; the range column is the slowest round
against the fastest.

Each program has its floor, bench_floor: its own run without records and transform,
src read as the program reads it (duradu a batch of blocks at a time, vazazeva through
its reader), dst opened, emptied or created and written through the programs' own
files and output buffer, one reader and one writer thread where the program has them;
the bytes go through unchanged. "x floor" is against the program's own (vazazeva's
for vazazeva, duradu's for every other command). On one processor, where nothing
overlaps, this build's programs also get "x bound" for a file of 64 MiB or more:
against the floor plus the transform's own time for the file's pages, measured once
in every round (bench_transform --file-size: the geometry duradu picks, the path and
the batches of the run; the fastest of three repetitions). dd (bs=1M) is one reader
and one writer.

    bench/compare.py [--build DIR] [--baseline [NAME=]DIR ...] [--cpus LIST] [--rounds N]
                     [--small-rounds N] [--sizes NAME ...] [--transform] [--work DIR] [--many]

--baseline adds another build's programs to every round, and with --transform its
benchmark too; it may be given more than once, each named (NAME=DIR; "base" alone,
else base1, base2, ...). This build's rows give "x NAME" and "cpu x NAME" for each,
the medians of the per-round ratios of this build's wall and CPU times to that one's. --cpus pins the whole
measurement, the baselines included: a list of processors as taskset takes it
(0-3,8). --transform also runs the transform benchmark
and prints the path the programs pick, per page in a full batch, against the
straightforward transform (and against the baseline's pick).
--many times, instead, runs of many files: one run of --target-directory against a
shell loop of one run a file (1,000 files of 4 KiB, 20 of 16 MiB), each program; with
--baseline, each baseline's one run too, in the same rounds ("x NAME": this build's one
run against that one's; "loop / NAME": the loop against that one's one run).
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
SIZES = {"empty": 0, "64KiB": 64 << 10, "1MiB": 1 << 20, "4MiB": 4 << 20, "16MiB": 16 << 20, "64MiB": 64 << 20, "256MiB": 256 << 20, "1GiB": 1 << 30}
PASSWORD = b"Fuzzy Lemon Kwartz\n"
# From this size on a file gets CPU time per GiB and, on one processor, the bound.
LARGE = 64 << 20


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


def peak_kib(argv, stdin, work):
    """Peak resident memory of a run under GNU time, whose own small process is the
    parent: a child of this interpreter would inherit its peak."""
    report = os.path.join(work, "time.out")
    with open(stdin or os.devnull, "rb") as given:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, stdin=given, stdout=subprocess.DEVNULL,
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
    """label: (argv, stdin, output file)."""
    password = os.path.join(work, "password")
    floor = os.path.join(args.build, "bench", "bench_floor")
    out = {
        "cp": (["cp", src, os.path.join(work, "out-cp")], None, os.path.join(work, "out-cp")),
        "dd": (["dd", f"if={src}", "of=" + os.path.join(work, "out-dd"), "bs=1M", "status=none"], None,
               os.path.join(work, "out-dd")),
        "floor duradu": ([floor, "duradu", src, os.path.join(work, "out-floor-duradu")], None,
                         os.path.join(work, "out-floor-duradu")),
        "floor vazazeva": ([floor, "vazazeva", enc, os.path.join(work, "out-floor-vazazeva")], None,
                           os.path.join(work, "out-floor-vazazeva")),
        "openssl": (["openssl", "enc", "-aes-256-ctr", "-pbkdf2", "-pass", "pass:bench", "-in", src,
                     "-out", os.path.join(work, "out-openssl")], None, os.path.join(work, "out-openssl")),
    }
    for name, build in [("", args.build)] + args.baselines:
        prefix = name + " " if name else ""
        tag = name or "this"
        out[prefix + "duradu"] = ([os.path.join(build, "duradu", "duradu"), src, os.path.join(work, f"enc-{tag}")],
                                  password, os.path.join(work, f"enc-{tag}"))
        out[prefix + "vazazeva"] = ([os.path.join(build, "vazazeva", "vazazeva"), enc,
                                     os.path.join(work, f"out-{tag}")], password, os.path.join(work, f"out-{tag}"))
    return out


CASES = ("new", "replaced")


def floor_of(label):
    """The floor a command is set against: its program's."""
    return "floor vazazeva" if label.endswith("vazazeva") else "floor duradu"


def transform_seconds(build, size):
    """{direction: s} of the transform alone for a file of `size` bytes, as a run makes it:
    the fastest of three repetitions per page, times the file's pages."""
    binary = os.path.join(build, "bench", "bench_transform")
    if not os.path.exists(binary):
        sys.exit(f"no {binary}: build with the benchmarks")
    report = json.loads(subprocess.run(
        [binary, f"--file-size={size}", "--benchmark_format=json", "--benchmark_repetitions=3",
         "--benchmark_min_time=0.05"], capture_output=True, text=True, check=True).stdout)
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    fastest = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "iteration":
            direction = b["run_name"].split("/")[1]
            seconds = b["real_time"] * unit[b["time_unit"]] / b["pages"] * b["file pages"]
            fastest[direction] = min(fastest.get(direction, float("inf")), seconds)
            TRANSFORM_RUNS.setdefault(size, (b["run_name"].split("/")[2], b["label"], int(b["file pages"])))
    return fastest


# size: (geometry, path, pages) of the transform the bound took, for the note under the table.
TRANSFORM_RUNS = {}
# size: {direction: [s per round]}.
TRANSFORM_TIMES = {}


def bench_size(args, work, name, size):
    src = make_source(work, name, size)
    enc = os.path.join(work, "enc-" + name)
    run([os.path.join(args.build, "duradu", "duradu"), src, enc], os.path.join(work, "password"))
    subprocess.run(["cat", src], stdout=subprocess.DEVNULL, check=True)  # warm the page cache
    table = commands(args, work, src, enc)
    rounds = args.rounds if size >= LARGE else max(args.rounds, args.small_rounds)
    seen = {(case, label): [] for case in CASES for label in table}
    # Nothing overlaps on one processor: a run costs at least its floor and its transform.
    bounded = len(os.sched_getaffinity(0)) == 1 and size >= LARGE
    transform = []
    # A new order every round: a command right behind a heavy one (openssl) pays for it,
    # and in a fixed order that would always be the same command.
    order = random.Random(size)
    for _ in range(rounds):
        runs = list(seen) + ([("transform", None)] if bounded else [])
        order.shuffle(runs)
        for case, label in runs:
            if label is None:
                transform.append(transform_seconds(args.build, size))
                continue
            argv, stdin, output = table[label]
            if case == "new" and os.path.exists(output):
                os.remove(output)
            elif case == "replaced" and not os.path.exists(output):
                run(argv, stdin)
            os.sync()
            seen[case, label].append(run(argv, stdin))
    with open(src, "rb") as a, open(os.path.join(work, "out-this"), "rb") as b:
        if a.read() != b.read():
            sys.exit(f"round trip of {name} differs")

    def per_round(case, label, other, figure=0):  # 0: wall, 1: cpu
        return statistics.median(x[figure] / max(y[figure], 1e-9)
                                 for x, y in zip(seen[case, label], seen[case, other]))

    def against_bound(case, label):
        if not bounded or label not in ("duradu", "vazazeva"):
            return f"{'-':>7}"
        direction = "decrypt" if label == "vazazeva" else "encrypt"
        ratios = (x[0] / (f[0] + t[direction])
                  for x, f, t in zip(seen[case, label], seen[case, floor_of(label)], transform))
        return f"{statistics.median(ratios):7.2f}"

    if bounded:
        TRANSFORM_TIMES[size] = {d: [t[d] for t in transform] for d in ("encrypt", "decrypt")}
    peaks = {label: peak_kib(argv, stdin, work) for label, (argv, stdin, _) in table.items()}
    for case, label in seen:
        results = seen[case, label]
        walls = sorted(r[0] for r in results)
        cpu = statistics.median(r[1] for r in results)
        against = []
        for base_name, _ in args.baselines:
            base = f"{base_name} {label}"
            if base in table:
                against += [f"{per_round(case, label, base):{len(base_name) + 2}.2f}",
                            f"{per_round(case, label, base, 1):{len(base_name) + 6}.2f}"]
            else:
                against += [f"{'-':>{len(base_name) + 2}}", f"{'-':>{len(base_name) + 6}}"]
        per_gib = f"{cpu * (1 << 30) / size:7.2f}" if size >= LARGE else "      -"
        print(f"| {name:6} | {case:8} | {label:{LABEL_WIDTH}} | {statistics.median(walls):9.4f} | "
              f"{walls[-1] / walls[0]:5.2f} | {per_round(case, label, 'cp'):5.2f} | "
              f"{per_round(case, label, floor_of(label)):7.2f} | {against_bound(case, label)} | "
              f"{per_round(case, label, 'openssl'):9.2f} | "
              f"{cpu:7.4f} | {per_gib} | {peaks[label] / 1024:8.1f} | " + " | ".join(against) + (" |" if against else ""))


def transform_report(build):
    """(picked path, {run name: fastest ns per page}) of one run of a build's benchmark."""
    binary = os.path.join(build, "bench", "bench_transform")
    if not os.path.exists(binary):
        sys.exit(f"no {binary}: build with the benchmarks")
    # Repetitions interleaved at random, so a drift of the machine's speed meets every
    # benchmark alike; the fastest repetition of each is the one least disturbed.
    report = json.loads(subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=5", "--benchmark_min_time=0.05",
         "--benchmark_enable_random_interleaving=true"], capture_output=True, text=True, check=True).stdout)
    fastest = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "iteration":
            per_page = b["real_time"] / b.get("pages", 1)
            fastest[b["run_name"]] = min(fastest.get(b["run_name"], float("inf")), per_page)
    return report["context"]["picked_path"], fastest


def bench_transform(args):
    # This build and the baselines' in turn, twice, so that all meet the same drift.
    baseline = args.baselines[0][1] if args.baselines else None
    builds = [args.build] + [build for _, build in args.baselines]
    picked, fastest = {}, {}
    for _ in range(2):
        for build in builds:
            path, times = transform_report(build)
            picked[build] = path
            for run_name, ns in times.items():
                fastest.setdefault(build, {})[run_name] = min(fastest.get(build, {}).get(run_name, float("inf")), ns)
    mine = fastest[args.build]
    print(f"transform, one core, path {picked[args.build]}, per page in a full batch, fastest of 10 interleaved "
          "repetitions:\n")
    base_column = f" x base ({picked[baseline]}) |" if baseline else ""
    print(f"| direction | geometry | straightforward ns | picked ns | x faster |{base_column}")
    print("|-----------|----------|--------------------|-----------|----------|" + ("----------|" if baseline else ""))

    def order(run_name):
        direction, _, geometry = run_name.split("/")[:3]
        wide, high = geometry.split("x")
        return direction != "encrypt", -int(wide) * int(high)

    for run_name in sorted((r for r in mine if r.count("/") == 2), key=order):
        direction, path, geometry = run_name.split("/")
        if path != picked[args.build]:
            continue
        ns = mine[run_name]
        reference = mine[f"{direction}/reference/{geometry}"]
        line = f"| {direction:9} | {geometry:8} | {reference:18.0f} | {ns:9.0f} | {reference / ns:8.1f} |"
        if baseline:
            base = fastest[baseline][f"{direction}/{picked[baseline]}/{geometry}"]
            line += f" {base / ns:8.2f} |"
        print(line)
    print()


def processors(text):
    """The set of processors a list such as 0,2-5 names."""
    chosen = set()
    try:
        for part in text.split(","):
            first, _, last = part.partition("-")
            chosen.update(range(int(first), int(last or first) + 1))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a list of processors: {text}")
    if not chosen:
        raise argparse.ArgumentTypeError(f"no processor in {text}")
    return chosen


# Runs of many files: (name, how many, bytes each).
MANY = [("1000x4KiB", 1000, 4 << 10), ("20x16MiB", 20, 16 << 20)]


def bench_many(args):
    """Each program on many files: one run of --target-directory against a shell loop of
    one run a file, on the same files into the same (emptied) directory; paired rounds,
    each baseline's one run in the same rounds."""
    password = os.path.join(args.work, "password")
    against = "".join(f" {name} one run s | x {name} | loop / {name} |" for name, _ in args.baselines)
    print("| files     | program  | one run s | loop s | loop / one run |" + against)
    print("|-----------|----------|-----------|--------|----------------|" + "".join(
        "-" * (len(name) + 12) + "|" + "-" * (len(name) + 4) + "|" + "-" * (len(name) + 9) + "|"
        for name, _ in args.baselines))
    for name, count, size in MANY:
        folder = os.path.join(args.work, "many-" + name)
        os.makedirs(folder, exist_ok=True)
        names = [os.path.join(folder, "f%04d" % n) for n in range(count)]
        for n, path in enumerate(names):
            if not os.path.exists(path) or os.path.getsize(path) != size:
                with open(path, "wb") as f:
                    f.write(random.Random(n).randbytes(size))
        out = os.path.join(args.work, "out-many")
        for program in ("duradu", "vazazeva"):
            binary = os.path.join(args.build, program, program)
            srcs = names
            if program == "vazazeva":
                # duradu's outputs of the same files, the files vazazeva restores.
                encrypted = os.path.join(args.work, "enc-many-" + name)
                os.makedirs(encrypted, exist_ok=True)
                run([os.path.join(args.build, "duradu", "duradu"), "--quiet", "--password-file", password,
                     "--target-directory", encrypted] + names)
                srcs = [os.path.join(encrypted, os.path.basename(path)) for path in names]
            def one_run(build):
                return [os.path.join(build, program, program), "--quiet", "--password-file", password,
                        "--target-directory", out] + srcs
            commands = [("one", one_run(args.build))]
            commands += [("one " + base, one_run(build)) for base, build in args.baselines]
            commands.append(("loop", ["sh", "-c", 'p=$1; pw=$2; o=$3; shift 3; for f; do "$p" --quiet '
                                      '--password-file "$pw" "$f" "$o/${f##*/}" || exit 1; done', "sh", binary,
                                      password, out] + srcs))
            times = {label: [] for label, _ in commands}
            for _ in range(args.rounds):
                for label, argv in random.sample(commands, len(commands)):
                    subprocess.run(["rm", "-rf", out], check=True)
                    os.makedirs(out)
                    os.sync()
                    times[label].append(run(argv)[0])

            def ratio(top, bottom):
                return statistics.median(t / b for t, b in zip(times[top], times[bottom]))

            row = (f"| {name:9} | {program:8} | {statistics.median(times['one']):9.3f} "
                   f"| {statistics.median(times['loop']):6.3f} | {ratio('loop', 'one'):14.2f} |")
            for base, _ in args.baselines:
                row += (f" {statistics.median(times['one ' + base]):{len(base) + 10}.3f} "
                        f"| {ratio('one', 'one ' + base):{len(base) + 2}.2f} "
                        f"| {ratio('loop', 'one ' + base):{len(base) + 7}.2f} |")
            print(row)
        subprocess.run(["rm", "-rf", out], check=True)


LABEL_WIDTH = 14


def baselines(given):
    """[(name, build dir)] of the --baseline arguments."""
    named = []
    for n, text in enumerate(given, 1):
        name, sep, build = text.partition("=")
        if not sep:
            name, build = ("base" if len(given) == 1 else f"base{n}"), text
        if not name or " " in name or name in (other for other, _ in named):
            sys.exit(f"--baseline {text}: a name needs to be one word of its own")
        named.append((name, build))
    return named


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--baseline", action="append", default=[], metavar="[NAME=]DIR")
    parser.add_argument("--cpus", type=processors, help="processors for the whole measurement, as taskset -c takes "
                        "them: e.g. 3, 0,1 or 0-10")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--small-rounds", type=int, default=21, help="at least this many below 64 MiB")
    parser.add_argument("--sizes", nargs="+", default=["empty", "64KiB", "1MiB", "256MiB"], choices=SIZES)
    parser.add_argument("--transform", action="store_true")
    parser.add_argument("--many", action="store_true", help="only the runs of many files")
    parser.add_argument("--work", default=os.path.join(HERE, "..", "build", "bench-files"))
    args = parser.parse_args()
    args.baselines = baselines(args.baseline)
    global LABEL_WIDTH
    LABEL_WIDTH = max([14] + [len(name) + 9 for name, _ in args.baselines])
    if args.cpus:
        os.sched_setaffinity(0, args.cpus)
    os.makedirs(args.work, exist_ok=True)
    with open(os.path.join(args.work, "password"), "wb") as f:
        f.write(PASSWORD)
    print(f"{len(os.sched_getaffinity(0))} of {os.cpu_count()} hardware threads, files in {args.work}\n")
    if args.many:
        bench_many(args)
        return
    if args.transform:
        bench_transform(args)
    against = "".join(f" x {name} | cpu x {name} |" for name, _ in args.baselines)
    print(f"| file   | output   | {'program':{LABEL_WIDTH}} |  median s | range |  x cp | x floor | x bound | x openssl | cpu s   "
          "| cpu/GiB | peak MiB |" + against)
    print(f"|--------|----------|{'-' * (LABEL_WIDTH + 2)}|-----------|-------|-------|---------|---------|-----------|---------"
          "|---------|----------|" + "".join("-" * (len(name) + 4) + "|" + "-" * (len(name) + 8) + "|"
                                            for name, _ in args.baselines))
    for name in args.sizes:
        bench_size(args, args.work, name, SIZES[name])
    if TRANSFORM_TIMES:
        print("\nThe transform in the bound, median of the rounds:\n")
        for size, times in TRANSFORM_TIMES.items():
            geometry, path, pages = TRANSFORM_RUNS[size]
            print(f"- {size} bytes: {geometry}, {pages} pages, path {path}: encrypt "
                  f"{statistics.median(times['encrypt']):.4f} s, decrypt {statistics.median(times['decrypt']):.4f} s")
    for leftover in os.listdir(args.work):
        if leftover.startswith(("enc-", "out-")):
            os.remove(os.path.join(args.work, leftover))


if __name__ == "__main__":
    main()
