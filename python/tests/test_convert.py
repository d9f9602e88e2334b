"""dorovodoz.convert: the converter's batch from Python, each file known by
its content; the same files and results as tracelet gives."""

import json
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

import dorovodoz

# The header (-l) is left out: it shows the descriptor the file was read through.
EVERY_OUTPUT = ["-s", "-t", "-x", "-v", "-g", "--fastq", "--fasta", "--scf", "--tsv", "--json"]


def tree(folder):
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


@pytest.mark.parametrize("jobs", [1, 2])
def test_convert_gives_what_tracelet_gives(tmp_path, examples, tracelet, monkeypatch, jobs):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")  # the dumps' time stamp
    inputs = sorted(str(p) for p in examples.iterdir() if p.suffix in (".fsa", ".qdx", ".qdt"))
    inputs += [str(tmp_path / "missing.fsa")]
    run = subprocess.run([tracelet, *EVERY_OUTPUT, "--summary", str(tmp_path / "summary.tsv"), "-o",
                          str(tmp_path / "cli"), *inputs], capture_output=True)
    results = dorovodoz.convert(inputs, text=True, xml=True, verbose=True, picture=True, fastq=True,
                                fasta=True, scf=True, tsv=True, json=True, out_dir=tmp_path / "py", jobs=jobs)
    assert tree(tmp_path / "py") == tree(tmp_path / "cli")
    rows = (tmp_path / "summary.tsv").read_text("utf-8").splitlines(keepends=True)[1:]
    assert [r.summary.line for r in results] == rows
    assert [r.input for r in results] == inputs
    assert [r.status for r in results] == ["ok"] * (len(inputs) - 1) + ["unreadable"]
    assert results[-1].failures == ["no such file"]
    assert run.returncode == 2  # the missing file, as the last result says
    plate = next(r for r in results if r.input.endswith("plate_96.qdt"))
    assert plate.kind == "plate" and plate.summary.wells == 96 and plate.summary.sample == ""
    assert (plate.summary.wells_used, plate.summary.assay_type) == (95, "AllD")
    assert plate.notes == ["a plate document has no base calls: none written"] * 2 + [
        "a plate document has no channels for SCF: none written"]
    assert sorted(os.path.basename(p) for p in plate.outputs) == [
        "plate_96.qdt" + s for s in [".json", ".svg", ".tsv", ".txt", ".xml"]]


def test_kinds_come_from_the_content(tmp_path, examples):
    shutil.copy(examples / "plate_96.qdt", tmp_path / "run7.dat")
    shutil.copy(examples / "run_le.fsa", tmp_path / "run2.qdx")
    (tmp_path / "a.zip").write_bytes(b"PK\x03\x04\x14\x00")
    results = dorovodoz.convert([tmp_path / "run7.dat", tmp_path / "run2.qdx", tmp_path / "a.zip"], json=True,
                                out_dir=tmp_path / "out")
    assert [(r.kind, r.status) for r in results] == [("plate", "ok"), ("trace", "ok"), ("unknown", "unreadable")]
    assert results[2].failures == ['not a trace file or plate document (starts with "PK\\x03\\x04")']
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["run2.qdx.json", "run7.dat.json"]

    # The readers follow the same rule: a plate is no trace file, whatever its name.
    with dorovodoz.TraceFile(str(tmp_path / "run2.qdx")) as trace:
        assert trace.get("SMPL") == "Sample-C03"
    assert dorovodoz.PlateDocument(tmp_path / "run7.dat").header.well_count == 96
    with pytest.raises(dorovodoz.Error) as raised:
        dorovodoz.TraceFile(str(tmp_path / "run7.dat"))
    assert raised.value.name == "TDERR_BAD_MAGIC" and "a plate document, not a trace file" in str(raised.value)
    with pytest.raises(dorovodoz.Error) as raised:
        dorovodoz.PlateDocument(tmp_path / "run2.qdx")
    assert raised.value.name == "QDX_READ_FAILED"


def test_convert_refuses_bad_arguments(tmp_path, examples):
    with pytest.raises(ValueError, match="unknown tag name 'NOPE'"):
        dorovodoz.convert([examples / "run_le.fsa"], tags="DATA,NOPE")
    with pytest.raises(ValueError):
        dorovodoz.convert([examples / "run_le.fsa"], trim=True)
    selected = dorovodoz.convert(examples / "run_le.fsa", json=True, tags="SMPL", out_dir=tmp_path)
    assert selected[0].ok and '"name":"SMPL"' in (tmp_path / "run_le.fsa.json").read_text()
    assert '"name":"DATA"' not in (tmp_path / "run_le.fsa.json").read_text()


def test_paths_are_written_as_given(tmp_path, examples, tracelet):
    """A path is written as the bytes it was given: UTF-8 as it is in the
    summary, the JSON, the dumps' Data_Source and the plate map's title; a
    byte that is not UTF-8 (where a table or XML must be UTF-8) as its
    Windows-1252 character; a tab or a line break in the summary as a space.
    Texts from inside the files are still read as Windows-1252."""
    shutil.copy(examples / "run_le.fsa", tmp_path / "ångström.fsa")
    shutil.copy(examples / "plate_96.qdt", tmp_path / "plåte\tA.qdt")
    latin1 = os.path.join(os.fsencode(tmp_path), b"\xe5ngstr\xf6m.fsa")
    shutil.copy(examples / "run_le.fsa", latin1)
    inputs = [tmp_path / "ångström.fsa", tmp_path / "plåte\tA.qdt", latin1]
    shown = [f"{tmp_path}/ångström.fsa", f"{tmp_path}/plåte A.qdt", f"{tmp_path}/ångström.fsa"]

    results = dorovodoz.convert(inputs, text=True, xml=True, json=True, picture=True, out_dir=tmp_path / "out")
    assert [r.status for r in results] == ["ok"] * 3
    assert [os.fsencode(r.input) for r in results] == [os.fsencode(p) for p in inputs]
    assert [os.fsencode(r.summary.path) for r in results] == [os.fsencode(p) for p in inputs]
    assert [r.summary.line.split("\t")[0] for r in results] == shown
    assert results[0].summary.sample == "Sample-C03"

    run = subprocess.run([tracelet, "-s", "--summary", str(tmp_path / "summary.tsv"),
                          *[os.fsencode(p) for p in inputs]], capture_output=True)
    assert run.returncode == 0, run.stderr
    rows = (tmp_path / "summary.tsv").read_bytes().decode("utf-8").splitlines(keepends=True)
    assert rows[1:] == [r.summary.line for r in results]
    assert [row.split("\t")[0] for row in rows[1:]] == shown

    out = tmp_path / "out"
    names = [os.path.basename(os.fsencode(p)) for p in inputs]
    # JSON and XML keep the tab (escaped in JSON, a character of XML).
    kept = [shown[0], f"{tmp_path}/plåte\tA.qdt", shown[2]]
    for name, given, text in zip(names, inputs, kept):
        base = os.path.join(os.fsencode(out), name)
        assert json.loads(open(base + b".json", "rb").read())["file"] == text
        dump = open(base + b".txt", "rb").read()
        assert b"\nData_Source: " + os.fsencode(given) + b"\n" in dump  # the text form: the bytes themselves
        for suffix in [b".xml", b".svg"]:
            assert subprocess.run(["xmllint", "--noout", base + suffix]).returncode == 0
        xml = open(base + b".xml", "rb").read().decode("utf-8")
        assert f"<Data_Source>{text}</Data_Source>" in xml
    svg = (out / "plåte\tA.qdt.svg").read_text("utf-8")
    assert "<title>plåte\tA.qdt</title>" in svg


def test_convert_writes_the_report_tracelet_writes(tmp_path, examples, tracelet, monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    # All in one folder, so the pages go by the files' names.
    (tmp_path / "in").mkdir()
    for name in ["run_le.fsa", "plate_96.qdt"]:
        shutil.copy(examples / name, tmp_path / "in" / name)
    inputs = [str(tmp_path / "in" / n) for n in ["run_le.fsa", "plate_96.qdt", "missing.fsa"]]
    subprocess.run([tracelet, "-s", "--html", str(tmp_path / "cli"), *inputs], capture_output=True)
    results = dorovodoz.convert(inputs, html=tmp_path / "py", jobs=2)
    assert [r.status for r in results] == ["ok", "ok", "unreadable"]
    assert tree(tmp_path / "py") == tree(tmp_path / "cli")
    assert sorted(tree(tmp_path / "py")) == ["index.html", "plate_96.qdt.html", "report.css", "report.js",
                                             "run_le.fsa.html"]


INTERRUPTED = """
import pathlib, sys, dorovodoz
paths = sorted(str(p) for p in pathlib.Path(sys.argv[1]).iterdir())
try:
    dorovodoz.convert(paths, text=True, xml=True, picture=True, out_dir=sys.argv[2], jobs=int(sys.argv[3]))
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
    sys.exit(3)
print("finished", flush=True)
"""


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(w) for w in f.read().split()]
    except OSError:
        return []


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@pytest.mark.parametrize("jobs", [1, 2])
def test_ctrl_c_stops_the_batch(tmp_path, examples, jobs):
    """Ctrl-C (SIGINT) while a batch runs raises KeyboardInterrupt: with
    workers they are stopped, caught with part files open, and none is left;
    in one process before the next input."""
    many, out = tmp_path / "many", tmp_path / "out"
    many.mkdir()
    shutil.copy(examples / "run_4dye.fsa", tmp_path / "one.fsa")
    for i in range(300):  # many names for one file make the batch long enough to catch
        os.link(tmp_path / "one.fsa", many / f"m{i:03}.fsa")
    run = subprocess.Popen([sys.executable, "-c", INTERRUPTED, str(many), str(out), str(jobs)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    parts = lambda: list(out.glob(".dorovodoz-*.part")) if out.exists() else []  # noqa: E731
    caught, workers = False, []
    try:
        deadline = time.monotonic() + 60
        while not caught and run.poll() is None and time.monotonic() < deadline:
            if jobs == 1:
                caught = bool(parts())  # the signal comes while an input converts
                continue
            if parts():
                workers = children(run.pid)
                for w in workers:
                    os.kill(w, signal.SIGSTOP)
                caught = bool(parts())
                if not caught:
                    for w in workers:
                        os.kill(w, signal.SIGCONT)
        assert caught, "the batch was not caught while it wrote"
        os.kill(run.pid, signal.SIGINT)
        said, errors = run.communicate(timeout=60)
    finally:
        if run.poll() is None:  # not stopped: end it and the workers it left
            for w in children(run.pid):
                os.kill(w, signal.SIGKILL)
            run.kill()
            run.wait()
    assert (run.returncode, said) == (3, b"KeyboardInterrupt\n"), errors
    assert parts() == []
    assert not [w for w in workers if alive(w)]
    written = len(list(out.iterdir()))
    assert written < 3 * 300  # stopped midway
