"""Melt curves and relative quantities from Python: analyse_melt and
relative_quantities as rows, against what tracelet --melt and --rq write of
the same small RDML study (made by tests/cli/rq_melt_rdml.py), their
settings and failures, and convert(melt=True, rq=True)."""

import csv
import math
import subprocess
import sys

import numpy
import pytest

import dorovodoz
from conftest import SOURCE

SHARED_MELT = SOURCE.parent / "shared" / "qpcr" / "melt_50_wells.rdml"


def table(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t"))


@pytest.fixture
def study(tmp_path):
    path = tmp_path / "study.rdml"
    subprocess.run([sys.executable, str(SOURCE / "tests" / "cli" / "rq_melt_rdml.py"), str(path)], check=True)
    return path


def written(tracelet, study, out, *options):
    """The tables tracelet writes of the study with the options."""
    subprocess.run([tracelet, "-s", *options, "-o", str(out), str(study)], check=True)
    return out / study.name


def same_rows(rows, expected, texts, numbers):
    """Rows as the table has them: texts equal, numbers to the table's digits."""
    assert len(rows) == len(expected)
    for got, want in zip(rows, expected):
        for name in texts:
            assert got[name] == want[name], (name, got, want)
        for name in numbers:
            if want[name] == "":
                assert math.isnan(got[name]), (name, got)
            else:
                assert math.isclose(got[name], float(want[name]), rel_tol=1e-3, abs_tol=6e-3), (name, got, want)


def test_melt_rows_are_the_melt_table(tmp_path, study, tracelet):
    rows = dorovodoz.analyse_melt(study)
    expected = table(f"{written(tracelet, study, tmp_path, '--melt')}.melt.tsv")
    assert rows.dtype.names == tuple(expected[0].keys())
    same_rows(rows, expected, ("run", "well", "sample", "target", "flags"), ("tm", "height", "width", "share"))
    assert [str(p) for p in rows["peak"]] == [r["peak"] for r in expected]
    ntc = rows[rows["sample"] == "NTC"]
    assert len(ntc) == 3 and all("primer_dimer" in f for f in ntc["flags"])


def test_rq_rows_are_the_rq_table(tmp_path, study, tracelet):
    rows = dorovodoz.relative_quantities(study, calibrator="ctrl")
    expected = table(f"{written(tracelet, study, tmp_path, '--rq', '--calibrator', 'ctrl')}.rq.tsv")
    assert rows.dtype.names == tuple(expected[0].keys()) + ("replicates",)
    same_rows(rows, expected, ("sample", "target", "reference", "calibrator", "flags"),
              ("efficiency", "dcq", "ddcq", "rq", "rq_low", "rq_high"))
    assert list(rows["replicates"]) == [3, 3, 3]
    treated = rows[rows["sample"] == "treated"][0]
    assert abs(treated["rq"] / 4 - 1) <= 0.05 and treated["rq_low"] < 4 < treated["rq_high"]


def test_rq_settings_are_tracelets(tmp_path, study, tracelet):
    rows = dorovodoz.relative_quantities(study, reference=["REF2"], calibrator="ctrl", efficiency=2)
    options = ("--rq", "--reference", "REF2", "--calibrator", "ctrl", "--rq-efficiency", "2")
    expected = table(f"{written(tracelet, study, tmp_path, *options)}.rq.tsv")
    same_rows(rows, expected, ("sample", "target", "reference", "calibrator", "flags"),
              ("efficiency", "dcq", "ddcq", "rq", "rq_low", "rq_high"))
    assert set(rows["reference"]) == {"REF2"} and set(rows["efficiency"]) == {2.0}
    assert dorovodoz.relative_quantities(study, "REF2", "ctrl", 2).tobytes() == rows.tobytes()
    nothing = dorovodoz.relative_quantities(study)
    assert all("no_calibrator" in f for f in nothing["flags"]) and numpy.isnan(nothing["rq"]).all()


@pytest.mark.parametrize("call, name, words", [
    (dorovodoz.analyse_melt, "qpcr_96.qdx", "no melt curves"),
    (dorovodoz.analyse_melt, "run_le.fsa", "a trace file has no qPCR readings"),
    (dorovodoz.relative_quantities, None, "no raw readings: a template"),
    (dorovodoz.relative_quantities, "run_le.fsa", "a trace file has no qPCR readings"),
])
def test_what_cannot_be_analysed_raises_with_its_words(examples, template, call, name, words):
    path = examples / name if name else template
    with pytest.raises(dorovodoz.Error) as raised:
        call(path)
    assert str(raised.value) == f"{path}: {words}"
    assert raised.value.name == "EINVAL"


@pytest.mark.parametrize("settings", [
    {"reference": ""}, {"reference": "A,,B"}, {"reference": ["A", 3]}, {"calibrator": ""}, {"calibrator": 7},
    {"efficiency": 1}, {"efficiency": 10.5}, {"efficiency": float("nan")}, {"efficiency": True},
    {"efficiency": "2"},
])
def test_bad_rq_settings_are_value_errors(study, settings):
    with pytest.raises(ValueError):
        dorovodoz.relative_quantities(study, **settings)


def test_convert_with_melt_and_rq(tmp_path, study, tracelet):
    [r] = dorovodoz.convert(study, melt=True, rq=True, calibrator="ctrl", out_dir=tmp_path / "out")
    assert r.ok and r.kind == "rdml"
    assert sorted(p.rsplit("/", 1)[1] for p in r.outputs) == [
        "study.rdml.melt.tsv", "study.rdml.meltcurves.tsv", "study.rdml.rq.tsv"]
    base = written(tracelet, study, tmp_path / "tracelet", "--melt", "--rq", "--calibrator", "ctrl")
    for suffix in (".melt.tsv", ".meltcurves.tsv", ".rq.tsv"):
        assert (tmp_path / "out" / f"study.rdml{suffix}").read_bytes() == open(f"{base}{suffix}", "rb").read()
    with pytest.raises(ValueError, match="go with rq"):
        dorovodoz.convert(study, calibrator="ctrl")
    with pytest.raises(ValueError):
        dorovodoz.convert(study, rq=True, rq_efficiency=0.5)


@pytest.mark.skipif(not SHARED_MELT.exists(), reason=f"no {SHARED_MELT}")
def test_the_shared_melt_curves():
    rows = dorovodoz.analyse_melt(SHARED_MELT)
    assert len(rows) >= 50 and len(set(rows["well"])) == 50
    assert (rows["peak"] == 1).sum() == 50
