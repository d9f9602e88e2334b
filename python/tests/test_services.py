"""The services beside the readers: the dump, the short array compression,
the error names and the pseudo-inverse."""

import re
import struct
import subprocess

import numpy as np
import pytest

import dorovodoz


def decode(stream):
    """Unpacks a "KWd1" stream: one-byte steps in byte mode (0x81 brings a
    16-bit step), two-byte steps in word mode; the mode follows a counter
    of small and large steps."""
    assert stream[:4] == b"KWd1"
    length, first = struct.unpack(">Hh", stream[4:8])
    assert length == len(stream)
    samples, at, k, word = [first], 8, 0, True
    while at < len(stream):
        if k <= -5:
            word = False
        elif k >= 5:
            word = True
        if word:
            (d,) = struct.unpack(">h", stream[at:at + 2])
            at += 2
        elif stream[at] == 0x81:
            (d,) = struct.unpack(">h", stream[at + 1:at + 3])
            at += 3
        else:
            d = struct.unpack(">b", stream[at:at + 1])[0]
            at += 1
        k = max(k - 1, -5) if -126 <= d <= 127 else min(k + 1, 5)
        samples.append(((samples[-1] + d + 32768) % 65536) - 32768)
    return samples


@pytest.mark.parametrize("samples", [
    [5],
    [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12],
    [0, 1000, -1000, 32767, -32768, 0, 5, 6, 7, 8, 9, 10, 11, 300, 12],
    list(np.random.default_rng(7).integers(-32768, 32767, 2000)),
    list(np.cumsum(np.random.default_rng(8).integers(-40, 40, 5000)).astype(np.int16)),
])
def test_compression_decodes_to_its_input(samples):
    stream = dorovodoz.compress_short_array(np.array(samples, dtype=np.int16))
    assert isinstance(stream, bytes)
    assert decode(stream) == [int(s) for s in samples]


def test_compression_refusals():
    with pytest.raises(ValueError):
        dorovodoz.compress_short_array(np.zeros((2, 2), np.int16))
    with pytest.raises(dorovodoz.Error) as caught:
        dorovodoz.compress_short_array(np.zeros(40000, np.int16))
    assert caught.value.code == -11
    with pytest.raises(dorovodoz.Error) as caught:  # 32766 two-byte steps: beyond 65535 bytes
        dorovodoz.compress_short_array(np.resize(np.array([0, 20000], np.int16), 32767))
    assert caught.value.code == -11


def test_error_names():
    # The instrument software's error values are named by CXErr.
    assert dorovodoz.CXErr(-1421).name == "User Chooses To Recalibrate Background"
    assert dorovodoz.CXErr(-1427).name == "Unknown"
    assert dorovodoz.CXErr(13).name == "Illegal Argument"
    e = dorovodoz.CXErr(0x1_FFFF_FA71)  # the low 32 bits are kept: class 0xFFFF, message -1423
    assert (e.id, e.class_id, e.msg_id) == (-1423, -1, -1423)
    assert (e.name, str(e)) == ("Failed Spectra To MC", "-1423 (Failed Spectra To MC)")
    assert dorovodoz.status_name(-10023) == "TDERR_NOT_FOUND" and dorovodoz.status_name(2) == "ENOENT"
    assert dorovodoz.status_text(-10023) == "no such entry"


@pytest.mark.parametrize("code, name, text", [
    (0, "OK", "success"),
    (-10023, "TDERR_NOT_FOUND", "no such entry"),
    (-10013, "TDERR_BAD_MAGIC", "not a trace file (unknown byte-order mark)"),
    (-100, "QDX_READ_FAILED", "cannot open or read the plate document, or it is not one"),
    (-300, "QDX_BAD_ITEM", "unreadable item or a required list is missing"),
    (-11, "COMPRESS_NO_ROOM", "no room for the compressed stream"),
    (2, "ENOENT", "no such file"),
    (13, "EACCES", "permission denied"),  # an error number, not the instrument's value 13
    (-1421, "UNKNOWN", "unknown status"),  # the instrument's values are CXErr's
    (-10009, "UNKNOWN", "unknown status"),
    (1 << 40, "UNKNOWN", "unknown status"),
])
def test_error_name_names_the_codes_error_carries(code, name, text):
    assert dorovodoz.error_name is dorovodoz.status_name  # one table, one function
    assert dorovodoz.error_name(code) == name
    assert dorovodoz.Error("what failed", code).name == name
    assert dorovodoz.status_text(code) == text


def test_raised_errors_are_named_by_error_name(tmp_path, examples):
    raised = []
    with pytest.raises(dorovodoz.Error) as caught:
        with dorovodoz.TraceFile(str(examples / "run_le.fsa")) as trace:
            trace.get("ZZZZ", 9)
    raised.append(caught.value)
    with pytest.raises(dorovodoz.Error) as caught:
        dorovodoz.TraceFile(str(tmp_path / "missing.fsa"))
    raised.append(caught.value)
    with pytest.raises(dorovodoz.Error) as caught:
        dorovodoz.compress_short_array(np.zeros(40000, np.int16))
    raised.append(caught.value)
    assert [(e.code, e.name) for e in raised] == [(-10023, "TDERR_NOT_FOUND"), (2, "ENOENT"), (-11, "COMPRESS_NO_ROOM")]
    assert all(dorovodoz.error_name(e.code) == e.name for e in raised)


@pytest.mark.parametrize("rows, cols", [(3, 2), (2, 5), (4, 4)])
def test_pseudo_inverse_against_numpy(rows, cols):
    m = np.random.default_rng(rows * 10 + cols).normal(size=(rows, cols)).astype(np.float32)
    inverse = dorovodoz.pseudo_inverse(m)
    assert inverse.dtype == np.float32 and inverse.shape == (cols, rows)
    assert np.allclose(inverse, np.linalg.pinv(m.astype(np.float64)), atol=1e-4)
    rank_one = np.outer([1, 2, 3], [1, 1]).astype(np.float32)  # singular values below the cut-off count as 0
    assert np.allclose(dorovodoz.pseudo_inverse(rank_one), np.linalg.pinv(rank_one), atol=1e-5)
    with pytest.raises(ValueError):
        dorovodoz.pseudo_inverse(np.zeros(3, np.float32))


def test_dump_is_the_converters(tmp_path, examples, tracelet, capfd):
    for name in ["run_le.fsa", "plate_96.qdt"]:
        assert dorovodoz.dump(str(examples / name), text=True, xml=True, verbose=True, out_dir=str(tmp_path / "py")) == 0
        subprocess.run([tracelet, "-s", "-t", "-x", "-v", "-o", str(tmp_path / "cli"), str(examples / name)], check=True)
        for suffix in [".txt", ".xml"]:
            ours, theirs = (tmp_path / d / (name + suffix) for d in ["py", "cli"])
            strip = re.compile(r"Date_Created.*\n")  # the time the dump was made
            assert strip.sub("", ours.read_text("utf-8", "replace")) == strip.sub("", theirs.read_text("utf-8", "replace"))
    capfd.readouterr()
    assert dorovodoz.dump(str(tmp_path / "missing.fsa"), text=True, out_dir=str(tmp_path / "py")) == 2
    assert f"dorovodoz: {tmp_path / 'missing.fsa'}: no such file" in capfd.readouterr().err
    assert not (tmp_path / "py" / "missing.fsa.txt").exists()


def test_dump_writes_to_the_console_only_when_asked(tmp_path, examples, capfdbinary, monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")  # the dumps' time stamp
    capfdbinary.readouterr()
    for name in ["run_le.fsa", "plate_96.qdt"]:
        # By default the dump goes to its files alone.
        assert dorovodoz.dump(examples / name, text=True, out_dir=tmp_path / "quiet") == 0
        assert capfdbinary.readouterr() == (b"", b"")
        quiet = (tmp_path / "quiet" / (name + ".txt")).read_bytes()
        assert quiet.startswith(b"Creator: ") and len(quiet) > 1000
        # With console, standard output gets what the text file holds.
        assert dorovodoz.dump(examples / name, text=True, out_dir=tmp_path / "loud", console=True) == 0
        assert capfdbinary.readouterr() == ((tmp_path / "loud" / (name + ".txt")).read_bytes(), b"")
        # Without an output file, the console is the only place it goes.
        assert dorovodoz.dump(examples / name, console=True) == 0
        assert capfdbinary.readouterr() == (quiet, b"")
        assert dorovodoz.dump(examples / name) == 0
        assert capfdbinary.readouterr() == (b"", b"")


def test_the_stubs_name_everything_the_module_has():
    import ast
    from pathlib import Path

    import dorovodoz._core as core

    tree = ast.parse((Path(dorovodoz.__file__).parent / "_core.pyi").read_text())
    stubbed = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    public = {name for name in dir(core) if not name.startswith("__")}
    assert stubbed == public
    methods = {n.name for n in next(n for n in tree.body if getattr(n, "name", "") == "TraceFile").body
               if isinstance(n, ast.FunctionDef)} - {"__init__"}
    assert methods == {name for name in dir(core.TraceFile) if not name.startswith("__")}
