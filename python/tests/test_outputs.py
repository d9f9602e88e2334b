"""No writing call of the package replaces one of its inputs: an output
that is an input (the same file by device and inode, by whatever name)
raises Error (EINVAL) naming both, and nothing is written."""
import errno
import os
import shutil

import pytest

import dorovodoz


def snapshot(folder):
    return {p.relative_to(folder): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


# Each case lays out files in the folder and returns the call, the output
# and the input the refusal names.
def rdml_onto_itself(d):
    return lambda: dorovodoz.PlateDocument(d / "p.qdt").to_rdml(d / "p.qdt"), "p.qdt", "p.qdt"


def rdml_onto_a_hard_link(d):
    os.link(d / "p.qdt", d / "p.rdml")
    return lambda: dorovodoz.PlateDocument(d / "p.qdt").to_rdml(d / "p.rdml"), "p.rdml", "p.qdt"


def rdml_onto_a_symbolic_link(d):
    os.symlink("p.qdt", d / "p.rdml")
    return lambda: dorovodoz.PlateDocument(d / "p.qdt").to_rdml(d / "p.rdml"), "p.rdml", "p.qdt"


def convert_onto_another_input(d):
    shutil.copy(d / "t.fsa", d / "t.fsa.txt")
    return lambda: dorovodoz.convert([d / "t.fsa", d / "t.fsa.txt"], text=True), "t.fsa.txt", "t.fsa.txt"


def convert_into_a_folder_holding_a_link(d):
    (d / "out").mkdir()
    os.link(d / "p.qdt", d / "out" / "p.qdt.json")
    return lambda: dorovodoz.convert(d / "p.qdt", json=True, jobs=2, out_dir=d / "out"), "out/p.qdt.json", "p.qdt"


def convert_onto_the_report_index(d):
    (d / "report").mkdir()
    shutil.copy(d / "t.fsa", d / "report" / "index.html")
    call = lambda: dorovodoz.convert([d / "t.fsa", d / "report" / "index.html"], html=d / "report")  # noqa: E731
    return call, "report/index.html", "report/index.html"


def dump_onto_a_hard_link(d):
    os.link(d / "t.fsa", d / "t.fsa.xml")
    return lambda: dorovodoz.dump(d / "t.fsa", text=True, xml=True), "t.fsa.xml", "t.fsa"


@pytest.mark.parametrize("case", [rdml_onto_itself, rdml_onto_a_hard_link, rdml_onto_a_symbolic_link,
                                  convert_onto_another_input, convert_into_a_folder_holding_a_link,
                                  convert_onto_the_report_index, dump_onto_a_hard_link])
def test_an_output_that_is_an_input_is_refused(tmp_path, examples, case):
    shutil.copy(examples / "plate_96.qdt", tmp_path / "p.qdt")
    shutil.copy(examples / "run_le.fsa", tmp_path / "t.fsa")
    call, output, given = case(tmp_path)
    before = snapshot(tmp_path)
    with pytest.raises(dorovodoz.Error) as raised:
        call()
    assert raised.value.code == errno.EINVAL
    assert str(raised.value) == (f"the output {tmp_path / output} would replace the input {tmp_path / given}; "
                                 "nothing was written")
    assert snapshot(tmp_path) == before
