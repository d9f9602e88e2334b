"""Reading every entry of 500 example trace files from Python against the
same loop in C++ (bench/read_entries.cpp), both on the same copies.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/read_entries.py [build directory] [rounds]

The machine may be shared, and what else runs on it can slow a loop by
half for a second or so at a time. So each round times the C++ loop (three
short runs of it in bench_read_entries) and then each Python loop (once to
warm up, then three times), and keeps the fastest of the three on each
side; the rounds follow each other, so that a round's figures meet the same
load. The medians over the rounds are printed, and the median of each
round's ratio, the figure to go by, in elapsed time and in processor time.
"""

import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import dorovodoz

source = Path(__file__).resolve().parents[2]
build = Path(sys.argv[1] if len(sys.argv) > 1 else source / "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
names = ["run_4dye.fsa", "run_5dye.fsa", "run_le.fsa"]


def cpp_ms():  # (elapsed, processor) milliseconds
    out = subprocess.run([str(build / "bench" / "bench_read_entries"), "--benchmark_format=json",
                          "--benchmark_min_time=0.1", "--benchmark_repetitions=3"],
                         check=True, capture_output=True, text=True).stdout
    runs = [r for r in json.loads(out)["benchmarks"] if r.get("run_type") == "iteration"]
    return tuple(min(r[k] for r in runs) for k in ("real_time", "cpu_time"))


with tempfile.TemporaryDirectory() as scratch:
    files = []
    for i in range(500):
        files.append(str(Path(scratch) / f"{i}-{names[i % 3]}"))
        shutil.copy(source / "examples" / names[i % 3], files[-1])

    def by_get():  # get() for each of entries()
        values = 0
        for path in files:
            with dorovodoz.TraceFile(path) as trace:
                for e in trace.entries():
                    trace.get(e.name, e.number)
                    values += 1
        return values

    def by_items():  # items(): every entry with its value in one call
        values = 0
        for path in files:
            with dorovodoz.TraceFile(path) as trace:
                values += len(trace.items())
        return values

    def ms(read):  # (elapsed, processor) milliseconds, values
        read()
        times = []
        for _ in range(3):
            start, start_cpu = time.perf_counter(), time.process_time()
            values = read()
            times.append(((time.perf_counter() - start) * 1000, (time.process_time() - start_cpu) * 1000))
        return tuple(min(t[k] for t in times) for k in (0, 1)), values

    cpp, get, items = [], [], []
    for _ in range(rounds):
        cpp.append(cpp_ms())
        get_ms, values = ms(by_get)
        get.append(get_ms)
        items.append(ms(by_items)[0])

median = statistics.median
print(f"500 files, {values} values, {rounds} rounds (medians; per round: the median of the rounds' ratios)")
print(f"{'':24s} {'elapsed':>9s} {'ratio':>6s} {'per round':>9s} {'processor':>11s} {'ratio':>6s} {'per round':>9s}")
for name, times in (("c++", cpp), ("python, items()", items), ("python, get() per entry", get)):
    line = f"{name:24s}"
    for k in (0, 1):
        t, c = [x[k] for x in times], [x[k] for x in cpp]
        line += f" {median(t):6.1f} ms {median(t) / median(c):5.2f}x {median(a / b for a, b in zip(t, c)):8.2f}x"
    print(line)
