"""Trace files: every value kind of a file made by hand, in both byte
orders; the example channels against the converter's channel table; and
the errors, with their codes."""

import csv
import datetime
import struct
import subprocess

import numpy as np
import pytest

import dorovodoz
from conftest import tag_key, write_trace

# (name, number, type, element size, count, host bytes, expected value)
KINDS = [
    ("BYTE", 1, 1, 1, 3, bytes([0, 7, 255]), np.array([0, 7, 255], np.uint8)),
    ("CHAR", 1, 2, 1, 6, b"x\x80y\x81z\x00", "x\u20acy\x81z\x00"),
    ("WORD", 1, 3, 2, 3, struct.pack("<3H", 0, 1, 65535), np.array([0, 1, 65535], np.uint16)),
    ("DATA", 9, 4, 2, 4, struct.pack("<4h", 10, -2, 7, -32768), np.array([10, -2, 7, -32768], np.int16)),
    ("LONG", 1, 5, 4, 2, struct.pack("<2i", -1, 2**31 - 1), np.array([-1, 2**31 - 1], np.int32)),
    ("FLOT", 1, 7, 4, 2, struct.pack("<2f", 1.5, -0.25), np.array([1.5, -0.25], np.float32)),
    ("RUND", 1, 10, 4, 1, struct.pack("<hBB", 2006, 5, 17), datetime.date(2006, 5, 17)),
    ("RUND", 2, 10, 4, 2, struct.pack("<hBBhBB", 2026, 12, 1, 2026, 13, 1), [datetime.date(2026, 12, 1), (2026, 13, 1)]),
    ("RUNT", 1, 11, 4, 1, bytes([14, 3, 9, 50]), datetime.time(14, 3, 9, 500000)),
    ("THUM", 1, 12, 12, 1, bytes(range(12)), bytes(range(12))),
    ("SMPL", 1, 18, 1, 7, b"\x05hello", "hello"),
    # Texts: UTF-8 when valid throughout, else Windows-1252 (a UTF-8
    # sequence among other bytes too), as in every other output.
    ("SMPL", 2, 18, 1, 4, b"\x03r\xc3\xa5", "r\u00e5"),
    ("SMPL", 3, 18, 1, 3, b"\x02r\xe5", "r\u00e5"),
    ("SMPL", 4, 18, 1, 5, b"\x04r\xc3\xa5\xe5", "r\u00c3\u00a5\u00e5"),
    ("PSTR", 2, 18, 1, 3, b"\xffab", "ab"),  # a length beyond the data: what is there
    ("CSTR", 1, 19, 1, 9, b"abc\0junk\0", "abc"),
    ("UDEF", 1, 1024, 1, 5, b"\x01\x02\x03\x04\x05", b"\x01\x02\x03\x04\x05"),
    ("UNKN", 1, 8, 8, 1, bytes(range(8)), bytes(range(8))),
    ("NONE", 1, 4, 2, 0, b"", np.array([], np.int16)),
    ("SHRT", 1, 4, 3, 2, b"abcdef", b"abcdef"),  # an element size that is not the type's: its bytes
]


def same(value, expected):
    if isinstance(expected, np.ndarray):
        return isinstance(value, np.ndarray) and value.dtype == expected.dtype and np.array_equal(value, expected)
    return type(value) is type(expected) and value == expected


@pytest.mark.parametrize("order", ["big", "little"])
def test_every_value_kind(tmp_path, order):
    path = tmp_path / f"kinds-{order}.fsa"
    write_trace(path, [k[:6] for k in KINDS], order)
    with dorovodoz.TraceFile(str(path)) as trace:
        listed = sorted(KINDS, key=lambda k: tag_key(k[0], k[1]))
        assert trace.entries() == [dorovodoz.Entry(n, num, t, c, len(d)) for n, num, t, _, c, d, _ in listed]
        for name, number, _, _, _, _, expected in KINDS:
            value = trace.get(name, number)
            assert same(value, expected), (name, number, value)
        expected_items = {(k[0], k[1]): k[6] for k in KINDS}
        items = trace.items()
        assert [e for e, _ in items] == trace.entries()
        assert all(same(v, expected_items[e.name, e.number]) for e, v in items)
    assert trace.closed
    assert repr(trace) == f"TraceFile({str(path)!r}, closed)"


def test_example_channels_equal_the_converters_table(tmp_path, examples, tracelet):
    names = ["run_4dye.fsa", "run_5dye.fsa", "run_le.fsa"]
    subprocess.run([tracelet, "-s", "--tsv", "-o", str(tmp_path)] + [str(examples / n) for n in names], check=True)
    for name in names:
        with open(tmp_path / f"{name}.tsv", newline="") as f:
            rows = list(csv.reader(f, delimiter="\t"))
        table = np.array([[int(v) for v in row[1:]] for row in rows[1:]], dtype=np.int16).T
        with dorovodoz.TraceFile(str(examples / name)) as trace:
            raw, analysed = trace.channels(raw=True), trace.channels(raw=False)
            assert raw.dtype == np.int16 and raw.shape[0] in (4, 5)
            assert np.array_equal(np.vstack([raw, analysed]), table), name
            assert np.array_equal(trace.channels(), analysed)  # analysed when there are any
            for row, number in zip(analysed, trace.channel_numbers()):
                assert np.array_equal(row, trace.get("DATA", number))


def test_errors_carry_their_codes(tmp_path, examples):
    (tmp_path / "junk.fsa").write_bytes(b"not a trace file at all" * 10)
    cases = [
        (tmp_path / "missing.fsa", 2, "ENOENT", "no such file"),
        (tmp_path / "junk.fsa", -10013, "TDERR_BAD_MAGIC", ""),
        (tmp_path, 21, "EISDIR", ""),
    ]
    for path, code, name, words in cases:
        with pytest.raises(dorovodoz.Error) as caught:
            dorovodoz.TraceFile(str(path))
        assert (caught.value.code, caught.value.name) == (code, name), path
        assert str(caught.value).startswith(f"{path}: {words}")

    with dorovodoz.TraceFile(str(examples / "run_le.fsa")) as trace:
        with pytest.raises(dorovodoz.Error) as caught:
            trace.get("DATA", 77)
        assert (caught.value.code, caught.value.name) == (-10023, "TDERR_NOT_FOUND")
        with pytest.raises(ValueError):
            trace.get("TOOLONG")
    with pytest.raises(dorovodoz.Error) as caught:
        trace.entries()
    assert caught.value.name == "TDERR_NOT_OPEN"


def test_an_entry_beyond_the_end_of_the_file(tmp_path):
    path = tmp_path / "cut.fsa"
    write_trace(path, [("DATA", 1, 4, 2, 100, bytes(200)), ("SMPL", 1, 18, 1, 3, b"\x02ab")])
    data = bytearray(path.read_bytes())
    struct.pack_into(">i", data, 128 + 200 + 20, 1 << 30)  # DATA 1 now lies far beyond the end
    path.write_bytes(bytes(data))
    with dorovodoz.TraceFile(str(path)) as trace:
        with pytest.raises(dorovodoz.Error) as caught:
            trace.get("DATA", 1)
        assert caught.value.name == "TDERR_BAD_SIZE"
        assert trace.get("SMPL") == "ab"  # the rest of the file still reads
