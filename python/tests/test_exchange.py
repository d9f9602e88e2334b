"""RDML and plates made from rows, from Python: to_rdml() writes what
tracelet --rdml writes, and make_plate() builds a document whose wells are
the rows given, refusing a faulty row by its row and column, rows of the
wrong type, and an existing document unless told to replace it."""
import errno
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


@pytest.mark.parametrize("rows, message, row, column", [
    ([{"well": "Q1", "detector": "a"}], 'row 0, column well: well "Q1" lies outside the 384-well plate', 0,
     "well"),
    ([{"well": "A1", "detector": "a"}, {"well": "A1", "detector": "a"}],
     'row 1, column detector: well A1 names detector "a" again (row 0)', 1, "detector"),
    ([{"well": "A1", "detector": "a", "task": "sometimes"}], 'row 0, column task: unknown task "sometimes"', 0, "task"),
    ([{"well": "A1", "detector": "a", "task": "standard", "quantity": "ten"}],
     'row 0, column quantity: quantity "ten" is not a number', 0, "quantity"),
    ([{"well": "A1", "detector": "a", "reporter": "FAM"}, {"well": "A2", "detector": "a", "reporter": "VIC"}],
     'row 1, column reporter: detector "a" has reporter "FAM" (row 0), not "VIC"', 1, "reporter"),
    ([{"sample": "x", "detector": "a"}], "column well: the rows have no well column", None, "well"),
    ([], "column well: the rows have no well column", None, "well"),
    ([{"well": None, "detector": ""}], "there are no rows", None, None),
])
def test_faulty_rows_write_nothing(tmp_path, rows, message, row, column):
    with pytest.raises(dorovodoz.SheetError) as raised:
        dorovodoz.make_plate(rows, tmp_path / "bad.qdt")
    e = raised.value
    assert (str(e), e.row, e.column, e.name) == (message, row, column, "EINVAL")
    assert isinstance(e, dorovodoz.Error) and isinstance(e, ValueError)
    assert not (tmp_path / "bad.qdt").exists()


class Frame:
    """What make_plate reads of a DataFrame: its columns and its rows."""

    def __init__(self, records):
        self.columns = list(dict.fromkeys(k for r in records for k in r))
        self._rows = [tuple(r.get(c, float("nan")) for c in self.columns) for r in records]

    def itertuples(self, index=True, name="Pandas"):
        assert index is False and name is None
        return iter(self._rows)


def test_a_frame_is_read_as_rows_and_columns(tmp_path):
    frame = Frame(ROWS + [{"well": "B1", "detector": "FAM target", "task": "bogus"}])
    with pytest.raises(dorovodoz.SheetError, match=r'^row 4, column task: unknown task "bogus"$'):
        dorovodoz.make_plate(frame, tmp_path / "frame.qdt")
    assert dorovodoz.make_plate(Frame(ROWS), tmp_path / "frame.qdt") == []
    dorovodoz.make_plate(ROWS, tmp_path / "rows.qdt")
    assert wells_of(tmp_path / "frame.qdt") == wells_of(tmp_path / "rows.qdt")


@pytest.mark.parametrize("rows, plate, words", [
    ("x", None, "not str"),
    (b"x", None, "not bytes"),
    (5, None, "not int"),
    ({"well": "A1", "detector": "a"}, None, "not dict"),
    (["A1"], None, "a row is str, not a dict"),
    ([("A1", "a")], None, "a row is tuple, not a dict"),
    (ROWS, "96", "plate is 96, 384 or None, not '96'"),
    (ROWS, True, "plate is 96, 384 or None, not True"),
])
def test_rows_of_another_type_are_refused(tmp_path, rows, plate, words):
    with pytest.raises(TypeError, match="^" + (words if words.startswith("plate") else
                                               "make_plate takes the rows as a pandas DataFrame or a list of dicts "
                                               r"\(column name to cell\).*" + words) + "$"):
        dorovodoz.make_plate(rows, tmp_path / "p.qdt", plate)
    assert not (tmp_path / "p.qdt").exists()


@pytest.mark.parametrize("wells, plate, count", [
    (["A1", "H12"], None, 96),
    (["A1", "P24"], None, 384),
    (["A13"], None, 384),
    (["A1"], 384, 384),
    (["A1"], 0, 96),
])
def test_plate_size_from_the_wells_unless_given(tmp_path, wells, plate, count):
    rows = [{"well": w, "detector": "a"} for w in wells]
    dorovodoz.make_plate(rows, tmp_path / "p.qdt", plate)
    assert dorovodoz.PlateDocument(tmp_path / "p.qdt").header.well_count == count


def test_detectors_without_a_colour_are_coloured_apart(tmp_path):
    rows = [{"well": "A1", "detector": d} for d in "abc"] + [{"well": "A2", "detector": "b", "color": "#1F77B4"}]
    dorovodoz.make_plate(rows, tmp_path / "p.qdt")
    assert [(d.name, d.color) for d in dorovodoz.PlateDocument(tmp_path / "p.qdt").detectors] == [
        ("a", (0xFF, 0x7F, 0x0E)), ("b", (0x1F, 0x77, 0xB4)), ("c", (0x2C, 0xA0, 0x2C))]


def test_an_existing_document_is_kept_unless_overwritten(tmp_path, examples):
    path = tmp_path / "plate.qdx"
    path.write_bytes((examples / "plate_384.qdx").read_bytes())
    with pytest.raises(dorovodoz.Error) as raised:
        dorovodoz.make_plate(ROWS, path)
    assert raised.value.code == errno.EEXIST
    assert str(raised.value) == f"{path}: the file exists already (overwrite=True replaces it)"
    assert path.read_bytes() == (examples / "plate_384.qdx").read_bytes()
    assert dorovodoz.make_plate(ROWS, path, overwrite=True) == []
    assert dorovodoz.PlateDocument(path).header.well_count == 96  # the rows' plate, no longer the 384 one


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
