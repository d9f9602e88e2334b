"""RDML and plates made from rows, from Python: to_rdml() writes what
tracelet --rdml writes, and make_plate() builds a document whose wells are
the rows given, refusing a faulty row by its line and column."""
import subprocess
import zipfile

import pytest

import dorovodoz

ROWS = [
    {"well": "A1", "sample": "Std 1", "detector": "FAM target", "reporter": "FAM", "task": "standard", "quantity": 10},
    {"well": "A1", "sample": "Std 1", "detector": "VIC ref", "reporter": "VIC", "task": "Standard", "quantity": 10},
    {"well": "A2", "sample": "Liver & <kidney>", "detector": "FAM target", "reporter": "FAM", "task": "unknown"},
    {"well": "H12", "sample": "no template", "detector": "FAM target", "reporter": "FAM", "task": "NTC"},
]


def wells_of(path):
    doc = dorovodoz.PlateDocument(path)
    return sorted((w.label, w.name, t.detector, t.task, t.quantity) for w in doc.wells if w.in_use for t in w.tasks)


def test_make_plate_and_rdml_round_trip(tmp_path, tracelet):
    assert dorovodoz.make_plate(ROWS, tmp_path / "plate.qdt") == []
    assert wells_of(tmp_path / "plate.qdt") == [
        ("A1", "Std 1", "FAM target", "Standard", 10.0), ("A1", "Std 1", "VIC ref", "Standard", 10.0),
        ("A2", "Liver & <kidney>", "FAM target", "Unknown", 0.0), ("H12", "no template", "FAM target", "NTC", 0.0)]
    doc = dorovodoz.PlateDocument(tmp_path / "plate.qdt")
    assert doc.header.well_count == 96 and [d.name for d in doc.detectors] == ["FAM target", "VIC ref"]
    # The RDML from Python is the one tracelet writes (the same time given).
    env = {"SOURCE_DATE_EPOCH": "1765000000", "PATH": "/usr/bin:/bin"}
    subprocess.run([tracelet, "-s", "--rdml", "-o", tmp_path / "cli", tmp_path / "plate.qdt"], check=True, env=env)
    with pytest.MonkeyPatch.context() as m:
        m.setenv("SOURCE_DATE_EPOCH", "1765000000")
        assert doc.to_rdml(tmp_path / "py.rdml") == []
    assert (tmp_path / "py.rdml").read_bytes() == (tmp_path / "cli" / "plate.qdt.rdml").read_bytes()
    with zipfile.ZipFile(tmp_path / "py.rdml") as z:
        assert z.namelist() == ["rdml_data.xml"]
        xml = z.read("rdml_data.xml").decode("utf-8")
    assert "Liver &amp; &lt;kidney&gt;" in xml and xml.count("<react ") == 3
    # And back: the RDML's run makes the same plate.
    subprocess.run([tracelet, "-s", "--make-plate", tmp_path / "py.rdml", tmp_path / "back.qdx"], check=True)
    assert wells_of(tmp_path / "back.qdx") == wells_of(tmp_path / "plate.qdt")


@pytest.mark.parametrize("rows, line, column", [
    ([{"well": "Q1", "detector": "a"}], 2, "well"),
    ([{"well": "A1", "detector": "a"}, {"well": "A1", "detector": "a"}], 3, "detector"),
    ([{"well": "A1", "detector": "a", "task": "sometimes"}], 2, "task"),
    ([{"well": "A1", "detector": "a", "task": "standard", "quantity": "ten"}], 2, "quantity"),
    ([{"well": "A1", "detector": "a", "reporter": "FAM"}, {"well": "A2", "detector": "a", "reporter": "VIC"}], 3,
     "reporter"),
    ([{"sample": "x", "detector": "a"}], 1, "well"),
])
def test_faulty_rows_write_nothing(tmp_path, rows, line, column):
    with pytest.raises(ValueError, match=f"^line {line}, column {column}: "):
        dorovodoz.make_plate(rows, tmp_path / "bad.qdt")
    assert not (tmp_path / "bad.qdt").exists()


def test_make_plate_from_a_data_frame(tmp_path):
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(ROWS)
    dorovodoz.make_plate(frame, tmp_path / "frame.qdx", plate=384)
    dorovodoz.make_plate(ROWS, tmp_path / "rows.qdx", plate=384)
    assert wells_of(tmp_path / "frame.qdx") == wells_of(tmp_path / "rows.qdx")
    assert dorovodoz.PlateDocument(tmp_path / "frame.qdx").header.well_count == 384


def test_to_rdml_refuses_what_it_cannot_write(tmp_path, examples):
    doc = dorovodoz.PlateDocument(examples / "plate_96.qdt")
    with pytest.raises(dorovodoz.Error) as caught:
        doc.to_rdml(tmp_path / "no" / "such" / "folder.rdml")
    assert caught.value.name == "ENOENT"
