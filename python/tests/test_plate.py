"""Plate documents: the example's header, wells, detectors, markers, dyes
and calibration against the converter's JSON of it; and the errors."""

import json
import os
import subprocess

import numpy as np
import pytest

import dorovodoz


def test_example_plate_against_the_json_export(tmp_path, examples, tracelet):
    path = examples / "plate_96.qdt"
    subprocess.run([tracelet, "-s", "--json", "-o", str(tmp_path), str(path)], check=True)
    expected = json.loads((tmp_path / "plate_96.qdt.json").read_text(encoding="utf-8"))
    doc = dorovodoz.PlateDocument(str(path))
    assert repr(doc) == f"PlateDocument({str(path)!r}, 96 wells, 4 detectors, 2 markers)"

    h, eh = doc.header, expected["header"]
    assert (h.magic, f"{h.version[0]}.{h.version[1]}", h.assay_type, h.run_type, h.plate_code) == (
        eh["byte_order"], eh["version"], eh["assay_type"], eh["run_type"], eh["plate_code"])
    assert (h.rows, h.columns, h.well_count, h.barcode) == (eh["plate_rows"], eh["plate_columns"], 96, eh["barcode"])

    wells = [(w.name, w.description, w.row, w.column, int(w.in_use),
              [(t.detector, t.task, int(t.use), t.quantity) for t in w.tasks]) for w in doc.wells]
    assert wells == [(w["name"], w["description"], w["row"], w["column"], w["used"],
                      [(t["detector"], t["task"], t["used"], t["quantity"]) for t in w["detector_tasks"]])
                     for w in expected["plate_setup"]["wells"]]
    assert doc.wells[0].label == "A1" and doc.wells[95].label == "H12"
    assert repr(doc.wells[0]).startswith("Well(row=0, column=0, in_use=True, name='Sample 1'")

    detectors = [(d.name, d.reporter, d.quencher, d.owner, "%02X%02X%02X" % d.color, d.start_baseline,
                  d.end_baseline, round(d.threshold, 6)) for d in doc.detectors]
    assert detectors == [(d["name"], d["reporter"], d["quencher"], d["owner"], d["color"], d["start_baseline"],
                          d["end_baseline"], d["threshold"]) for d in expected["detectors"]]
    markers = [(m.name, m.allele_x, m.allele_y, "%02X%02X%02X" % m.color, m.cv, int(m.auto_ct), int(m.cluster))
               for m in doc.markers]
    assert markers == [(m["name"], m["allele_x"], m["allele_y"], m["color"], m["cv"], m["auto_ct"], m["cluster"])
                       for m in expected["markers"]]
    assert doc.required_dyes == expected["required_dyes"]

    b, eb = doc.background, expected["calibration"]
    assert (len(b.wells), b.channel_count, b.version, b.exposure_time) == (
        eb["plate_size"], eb["channel_count"], eb["version"], eb["exposure_time"])
    for listed in eb["wells"]:  # the wells the dump lists, the values it prints
        well = b.wells[listed["id"]]
        assert (well.label, well.constant) == (listed["label"], listed["constant"])
        assert well.spectra.dtype == np.float32
        assert np.allclose(well.spectra[: b.channel_count], listed["spectra"])


def test_errors_carry_their_codes(tmp_path, examples):
    (tmp_path / "wrong.qdx").write_bytes(b"Z" * 2000)
    data = (examples / "plate_96.qdt").read_bytes()
    (tmp_path / "cut.qdx").write_bytes(data[: len(data) - 5])
    (tmp_path / "magic.qdx").write_bytes(b"QDX2")
    (tmp_path / "header.qdx").write_bytes(data[:1000])
    (tmp_path / "folder.qdx").mkdir()
    cases = [
        # A file that does not open: the system's error number, as for a trace file.
        ("missing.qdx", 2, "ENOENT", "no such file"),
        ("folder.qdx", 21, "EISDIR", "is a directory"),
        ("wrong.qdx", -100, "QDX_READ_FAILED", "not a plate document (wrong magic)"),
        ("cut.qdx", -100, "QDX_READ_FAILED", "truncated: item EvVR declares 72 bytes, 67 remain"),
        # Files that end inside their header.
        ("magic.qdx", -100, "QDX_READ_FAILED", "truncated: the header holds 4 of 1024 bytes"),
        ("header.qdx", -100, "QDX_READ_FAILED", "truncated: the header holds 1000 of 1024 bytes"),
    ]
    for name, code, code_name, words in cases:
        with pytest.raises(dorovodoz.Error) as caught:
            dorovodoz.PlateDocument(str(tmp_path / name))
        assert (caught.value.code, caught.value.name) == (code, code_name)
        assert str(caught.value) == f"{tmp_path / name}: {words}"
    with pytest.raises(dorovodoz.Error) as caught:  # as a trace file that does not open says it
        dorovodoz.TraceFile(str(tmp_path / "missing.fsa"))
    assert (caught.value.code, caught.value.name, str(caught.value)) == (2, "ENOENT", f"{tmp_path / 'missing.fsa'}: no such file")
    assert dorovodoz.PlateDocument(examples / "plate_96.qdt").header.well_count == 96
    # A header of exactly 1024 bytes is whole.
    (tmp_path / "whole.qdx").write_bytes(data[:1024])
    assert dorovodoz.PlateDocument(os.fsencode(tmp_path / "whole.qdx")).item_count == 0
