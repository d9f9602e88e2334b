"""qPCR results from Python: a plate document's readings as arrays, the
analysis of plate documents and RDML files as rows, against what tracelet
--cq writes of the same files, and convert(cq=True)."""

import csv
import math
import subprocess

import numpy
import pytest

import dorovodoz


def table(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t"))


@pytest.fixture
def cq_files(tmp_path, examples, tracelet):
    """tracelet --cq --rdml of the simulated run: its tables and RDML."""
    subprocess.run([tracelet, "-s", "--cq", "--rdml", "-o", str(tmp_path), str(examples / "qpcr_96.qdx")],
                   check=True)
    return tmp_path / "qpcr_96.qdx"


def test_amplification_arrays_are_the_curves_tracelet_writes(examples, cq_files):
    a = dorovodoz.PlateDocument(examples / "qpcr_96.qdx").amplification()
    wells, cycles = 96, len(a.cycles)
    assert a.raw.shape == (wells, cycles, a.channels)
    assert a.amounts.shape == a.rn.shape == (wells, cycles, len(a.dyes))
    assert a.passive_reference == "ROX" and {"FAM", "VIC", "ROX"} <= set(a.dyes)
    assert list(a.cycles) == list(range(1, cycles + 1))
    assert len(a.well_flags) == len(a.read) == wells
    # fluor of curves.tsv is the reporter's Rn, as read; the passive
    # reference's own Rn is 1 in those wells.
    by_dye = {"GeneX": a.dyes.index("FAM"), "RefGene": a.dyes.index("VIC")}
    rows = table(f"{cq_files}.curves.tsv")
    assert rows
    used = sorted({(ord(r["well"][0]) - ord("A")) * 12 + int(r["well"][1:]) - 1 for r in rows})
    assert all(a.read[w] for w in used)
    assert numpy.allclose(a.rn[used, :, a.dyes.index("ROX")], 1.0)
    for r in rows:
        well = (ord(r["well"][0]) - ord("A")) * 12 + int(r["well"][1:]) - 1
        got = a.rn[well, int(r["cycle"]) - 1, by_dye[r["target"]]]
        assert math.isclose(got, float(r["fluor"]), rel_tol=1e-12), r


def test_analysis_rows_are_the_cq_table(examples, cq_files):
    rows = dorovodoz.analyse_qpcr(examples / "qpcr_96.qdx")
    expected = table(f"{cq_files}.cq.tsv")
    assert len(rows) == len(expected) == 94
    assert rows.dtype.names == tuple(expected[0].keys())
    for got, want in zip(rows, expected):
        for name in ("run", "well", "sample", "sample_type", "target", "dye", "flags"):
            assert got[name] == want[name], (name, got, want)
        for name in ("baseline_start", "baseline_end"):
            assert got[name] == int(want[name])
        for name in ("quantity", "cq", "efficiency", "n0", "threshold", "quantity_estimate", "cq_mean", "cq_sd"):
            if want[name] == "":
                assert math.isnan(got[name]), (name, got)
            else:
                assert math.isclose(got[name], float(want[name]), rel_tol=1e-3, abs_tol=1e-3), (name, got, want)


def test_rdml_files_and_the_settings(cq_files):
    rdml = f"{cq_files}.rdml"
    auto = dorovodoz.analyse_qpcr(rdml)
    assert len(auto) == 94 and (~numpy.isnan(auto["cq"])).sum() == 86
    given = dorovodoz.analyse_qpcr(rdml, baseline="3-12", threshold=0.25)
    same = dorovodoz.analyse_qpcr(rdml, baseline=(3, 12), threshold=0.25)
    assert given.tobytes() == same.tobytes()
    kept = ["baseline_error" not in f for f in given["flags"]]
    assert set(given["baseline_start"][kept]) == {3} and set(given["baseline_end"][kept]) == {12}
    assert set(given["threshold"]) == {0.25}
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(auto)
    assert list(frame.columns) == list(auto.dtype.names) and len(frame) == 94


@pytest.mark.parametrize("name, words", [
    (None, "no raw readings: a template"),
    ("run_le.fsa", "a trace file has no qPCR readings"),
])
def test_what_cannot_be_analysed_raises_with_its_words(examples, template, name, words):
    path = examples / name if name else template
    with pytest.raises(dorovodoz.Error) as raised:
        dorovodoz.analyse_qpcr(path)
    assert str(raised.value) == f"{path}: {words}"
    assert raised.value.name == "EINVAL"


def test_a_template_has_no_amplification(template):
    with pytest.raises(dorovodoz.Error, match="no raw readings: a template$"):
        dorovodoz.PlateDocument(template).amplification()


@pytest.mark.parametrize("baseline, threshold", [
    ((5, 3), None), ((0, 5), None), ("3", None), ("a-b", None), ([3], None), ("manual", None),
    (None, 0), (None, -1.0), (None, float("nan")), (None, float("inf")), (None, "high"), (None, True),
])
def test_bad_settings_are_value_errors(examples, baseline, threshold):
    with pytest.raises(ValueError):
        dorovodoz.analyse_qpcr(examples / "qpcr_96.qdx", baseline=baseline, threshold=threshold)


def test_convert_with_cq(tmp_path, examples, template, cq_files):
    [r] = dorovodoz.convert(examples / "qpcr_96.qdx", cq=True, out_dir=tmp_path / "out")
    assert r.ok and r.kind == "plate"
    assert sorted(p.rsplit("/", 1)[1] for p in r.outputs) == [
        "qpcr_96.qdx.cq.tsv", "qpcr_96.qdx.curves.tsv", "qpcr_96.qdx.stdcurve.tsv"]
    assert (tmp_path / "out" / "qpcr_96.qdx.cq.tsv").read_bytes() == open(f"{cq_files}.cq.tsv", "rb").read()
    assert (r.summary.curves, r.summary.curves_with_cq) == (94, 86)
    [t] = dorovodoz.convert(template, cq=True, out_dir=tmp_path / "out")
    assert t.status == "failed" and t.failures == ["no raw readings: a template"]
    with pytest.raises(ValueError, match="go with cq"):
        dorovodoz.convert(examples / "qpcr_96.qdx", baseline="auto")
