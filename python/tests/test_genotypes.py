"""Genotype calls from Python: genotypes(path) as rows, against what
tracelet --genotypes writes of the same allelic discrimination plate, the
least confidence, the failures, and convert(genotypes=True)."""

import csv
import json
import math
import subprocess
import sys

import pytest

import dorovodoz
from conftest import EXAMPLES, SOURCE

AD_PLATE = EXAMPLES / "plate_96.qdt"
TEXTS = ("well", "sample", "marker", "allele_x", "allele_y", "call", "stored_call", "flags")
NUMBERS = ("x", "y", "confidence")


def table(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def written(tracelet, out, *options):
    """The genotype table tracelet writes of the plate with the options."""
    subprocess.run([tracelet, "-s", "--genotypes", *options, "-o", str(out), str(AD_PLATE)], check=True)
    return table(out / "plate_96.qdt.genotypes.tsv")


def same_rows(rows, expected):
    """Rows as the table has them: texts equal, numbers to the table's digits."""
    assert len(rows) == len(expected) and len(rows) > 0
    for got, want in zip(rows, expected):
        for name in TEXTS:
            assert got[name] == want[name], (name, got, want)
        for name in NUMBERS:
            cell = want[name]
            if cell == "":
                assert math.isnan(got[name]), (name, got)
            else:
                decimals = len(cell.split(".")[1]) if "." in cell else 0
                assert abs(got[name] - float(cell)) <= 0.5 * 10 ** -decimals * (1 + 1e-9), (name, got, want)


@pytest.mark.parametrize("min_confidence, options", [(None, ()), (0.5, ("--min-confidence", "0.5")),
                                                      (1, ("--min-confidence", "1"))])
def test_rows_are_the_genotype_table(tmp_path, tracelet, min_confidence, options):
    rows = dorovodoz.genotypes(AD_PLATE, min_confidence=min_confidence)
    same_rows(rows, written(tracelet, tmp_path, *options))
    assert {"run", "row", "column", "sample_type", "stored_confidence"} <= set(rows.dtype.names)
    for r in rows:
        assert f"{chr(ord('A') + r['row'])}{r['column'] + 1}" == r["well"], r


@pytest.mark.parametrize("given", [-0.1, 1.5, float("nan"), "0.9", True])
def test_a_bad_min_confidence_is_refused(given):
    with pytest.raises(ValueError, match="min_confidence"):
        dorovodoz.genotypes(AD_PLATE, min_confidence=given)


@pytest.mark.parametrize("name, words", [
    ("qpcr_96.qdx", "no markers: not an allelic discrimination plate"),
    ("run_le.fsa", "a trace file has no qPCR readings"),
    ("fragments_panel.tsv", "not a trace file or plate document"),
])
def test_inputs_that_cannot_be_genotyped_raise(name, words):
    with pytest.raises(dorovodoz.Error, match=words):
        dorovodoz.genotypes(EXAMPLES / name)


def test_an_rdml_file_has_no_genotypes(tmp_path):
    study = tmp_path / "study.rdml"
    subprocess.run([sys.executable, str(SOURCE / "tests" / "cli" / "rq_melt_rdml.py"), str(study)], check=True)
    with pytest.raises(dorovodoz.Error, match="an RDML file has no end-point reads"):
        dorovodoz.genotypes(study)


def test_convert_writes_the_table_and_the_json_member(tmp_path, tracelet):
    out = tmp_path / "out"
    [result] = dorovodoz.convert(AD_PLATE, genotypes=True, min_confidence=0.5, json=True, out_dir=str(out))
    assert result.status == "ok", result.failures
    assert sorted(p.name for p in out.iterdir()) == ["plate_96.qdt.genotypes.tsv", "plate_96.qdt.json"]
    by_tracelet = written(tracelet, tmp_path / "tracelet", "--min-confidence", "0.5")
    assert table(out / "plate_96.qdt.genotypes.tsv") == by_tracelet
    member = json.loads((out / "plate_96.qdt.json").read_text())["genotypes"]
    assert [(w["well"], w["marker"], w["call"]) for w in member["wells"]] == \
        [(r["well"], r["marker"], r["call"]) for r in by_tracelet]
    [failed] = dorovodoz.convert(EXAMPLES / "qpcr_96.qdx", genotypes=True, out_dir=str(tmp_path / "none"))
    assert failed.status == "failed" and failed.failures == ["no markers: not an allelic discrimination plate"]


@pytest.mark.parametrize("options, words", [({"min_confidence": 0.5}, "goes with genotypes"),
                                            ({"genotypes": True, "min_confidence": 2}, "from 0 to 1")])
def test_convert_refuses_bad_genotype_options(tmp_path, options, words):
    with pytest.raises(ValueError, match=words):
        dorovodoz.convert(AD_PLATE, out_dir=str(tmp_path), **options)
