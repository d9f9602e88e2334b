"""Fragment sizing from Python: the sizes of the fragment examples' known
peaks, the sizing as a function of scan, the peak array, and convert()
writing the same tables as tracelet."""
import filecmp
import math
import os
import subprocess

import numpy
import pytest

import dorovodoz

# Sample peaks the example generator put into fragments_4dye.fsa: (dye, bp).
KNOWN = [(1, 100), (1, 104), (1, 108), (1, 112), (1, 176.5), (1, 180.5), (2, 143), (2, 151), (2, 268), (3, 320),
         (3, 331)]


def test_sizes_of_the_known_peaks(examples):
    with dorovodoz.TraceFile(examples / "fragments_4dye.fsa") as trace:
        sizing = trace.size()
    assert sizing.ok and sizing.failure == ""
    assert (sizing.standard, sizing.standard_dye, sizing.method) == ("ladder500-16", 4, "local_southern")
    assert sizing.matched_text == "15 of 16" and 0.9 < sizing.quality <= 1
    peaks = sizing.peaks
    assert peaks.dtype == dorovodoz.PEAK_DTYPE
    for dye, bp in KNOWN:
        mine = peaks[(peaks["dye"] == dye) & (numpy.abs(peaks["size_bp"] - bp) < 0.5)]
        assert len(mine) == 1, (dye, bp)
        # The sizing as a function of scan gives the peak's size back.
        assert sizing(mine["scan"][0]) == pytest.approx(mine["size_bp"][0], abs=1e-6)
    # The matched ladder: rising in scan and length, each on a peak of dye 4.
    assert numpy.all(numpy.diff(sizing.matches["scan"]) > 0) and numpy.all(numpy.diff(sizing.matches["bp"]) > 0)
    assert set(peaks["dye"][sizing.matches["peak"]]) == {4}
    assert list(peaks["ladder_bp"][sizing.matches["peak"]]) == list(sizing.matches["bp"])
    # Outside the ladder: NaN, for one scan and for an array.
    assert math.isnan(sizing(10.0))
    both = sizing(numpy.array([[10.0, mine["scan"][0]]]))
    assert both.shape == (1, 2) and math.isnan(both[0, 0]) and not math.isnan(both[0, 1])


def test_peaks_of_one_dye_and_other_standards(examples):
    with dorovodoz.TraceFile(examples / "fragments_5dye.fsa") as trace:
        dye2 = trace.peaks(dye=2)
        assert len(dye2) > 0 and set(dye2["dye"]) == {2}
        assert set(dye2["flags"]) <= {"", "broad", "pull_up", "outside_ladder", "broad,outside_ladder", "saturated"}
        cubic = trace.size(method="cubic")
        given = trace.size(standard=[35, 50, 75, 100, 139, 150, 160, 200, 250, 300, 340, 350, 400, 450, 490, 500])
        assert cubic.ok and cubic.method == "cubic" and given.ok and given.standard == "given"
        with pytest.raises(ValueError):
            trace.size(method="spline")
        with pytest.raises(ValueError):
            trace.size(standard=[100, 50, 200, 300])  # not rising


def test_no_ladder_sizes_nothing(examples):
    with dorovodoz.TraceFile(examples / "run_le.fsa") as trace:
        sizing = trace.size()
    assert not sizing.ok and "ladder fragments found" in sizing.failure
    assert numpy.all(numpy.isnan(sizing.peaks["size_bp"]))
    assert len(sizing.matches) == 0 and numpy.all(numpy.isnan(sizing.peaks["ladder_bp"]))
    assert math.isnan(sizing(1000.0))


def test_convert_writes_what_tracelet_writes(examples, tmp_path, tracelet):
    panel = examples / "fragments_panel.tsv"
    inputs = [examples / "fragments_4dye.fsa", examples / "fragments_5dye.fsa"]
    results = dorovodoz.convert(inputs, peaks=True, bins=panel, out_dir=tmp_path / "py")
    assert [r.status for r in results] == ["ok", "ok"]
    assert [r.summary.ladder_matched for r in results] == ["15/16", "15/16"]
    subprocess.run([tracelet, "-s", "--peaks", "--bins", panel, "-o", tmp_path / "cli", *inputs], check=True)
    names = sorted(os.listdir(tmp_path / "cli"))
    assert names == sorted(os.listdir(tmp_path / "py")) and len(names) == 4
    assert filecmp.cmpfiles(tmp_path / "cli", tmp_path / "py", names, shallow=False)[0] == names
