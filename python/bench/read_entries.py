"""Reading every entry of 500 example trace files from Python against the
same loop in C++ (bench/read_entries.cpp), both on the same copies.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/read_entries.py [build directory]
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
names = ["run_4dye.fsa", "run_5dye.fsa", "run_le.fsa"]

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

    def median_ms(read):
        read()  # warm the page cache
        times = []
        for _ in range(7):
            start = time.perf_counter()
            values = read()
            times.append(time.perf_counter() - start)
        return statistics.median(times) * 1000, values

    get_ms, values = median_ms(by_get)
    items_ms, _ = median_ms(by_items)

out = subprocess.run([str(build / "bench" / "bench_read_entries"), "--benchmark_format=json",
                      "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                     check=True, capture_output=True, text=True).stdout
runs = json.loads(out)["benchmarks"]
cpp_ms = next(r["real_time"] for r in runs if r.get("aggregate_name") == "median")
print(f"500 files, {values} values (medians)")
print(f"c++                      {cpp_ms:8.1f} ms")
print(f"python, items()          {items_ms:8.1f} ms   {items_ms / cpp_ms:5.2f}x")
print(f"python, get() per entry  {get_ms:8.1f} ms   {get_ms / cpp_ms:5.2f}x")
