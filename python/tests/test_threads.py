"""Threads of Python reading files at once read what one thread reads."""

import shutil
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import dorovodoz


def read_all(path):
    with dorovodoz.TraceFile(str(path)) as trace:
        return [(e, trace.get(e.name, e.number)) for e in trace.entries()], trace.channels()


def same(a, b):
    (entries_a, ch_a), (entries_b, ch_b) = a, b
    if not np.array_equal(ch_a, ch_b) or [e for e, _ in entries_a] != [e for e, _ in entries_b]:
        return False
    return all(np.array_equal(x, y) if isinstance(x, np.ndarray) else x == y
               for (_, x), (_, y) in zip(entries_a, entries_b))


def test_threads_read_different_files_at_once(tmp_path, examples):
    paths = []
    for i in range(60):
        name = ["run_4dye.fsa", "run_5dye.fsa", "run_le.fsa"][i % 3]
        paths.append(tmp_path / f"{i}-{name}")
        shutil.copy(examples / name, paths[-1])
    alone = [read_all(p) for p in paths]
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(read_all, paths))
    assert all(same(a, b) for a, b in zip(alone, together))

    # One file shared by the threads, plates and dumps among them.
    with dorovodoz.TraceFile(str(examples / "run_5dye.fsa")) as shared:
        expected = [shared.get(e.name, e.number) for e in shared.entries()]

        def work(i):
            if i % 4 == 0:
                return dorovodoz.PlateDocument(str(examples / "plate_384.qdx")).header.well_count == 384
            if i % 4 == 1:
                return dorovodoz.dump(str(examples / "run_le.fsa"), text=True, out_dir=str(tmp_path / f"d{i}")) == 0
            got = [shared.get(e.name, e.number) for e in shared.entries()]
            return all(np.array_equal(x, y) if isinstance(x, np.ndarray) else x == y for x, y in zip(got, expected))

        with ThreadPoolExecutor(max_workers=6) as pool:
            assert all(pool.map(work, range(40)))
