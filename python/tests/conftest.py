"""Shared pieces of the Python tests: where the examples and the converter
are, a template made from a sample sheet, and a small writer of trace
files made by hand, independent of the library, so that the reader is
checked against bytes laid out here."""

import os
import struct
from pathlib import Path

import pytest

import dorovodoz

SOURCE = Path(os.environ.get("DZ_SOURCE_DIR", Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"
TRACELET = os.environ.get("DZ_TRACELET", str(SOURCE / "build" / "bin" / "tracelet"))


@pytest.fixture
def examples():
    return EXAMPLES


@pytest.fixture
def tracelet():
    return TRACELET


@pytest.fixture
def template(tmp_path):
    """A template: a plate made from a sample sheet, without readings."""
    path = tmp_path / "template.qdt"
    assert dorovodoz.make_plate([{"well": "A1", "sample": "S1", "detector": "IL6", "reporter": "FAM"}], path) == []
    return path


def write_trace(path, entries, byte_order="big"):
    """Writes a trace file: entries are (name, number, type, element size,
    count, data) with data as host (little-endian) bytes of the elements.
    byte_order "big" gives an "RXIF" file, "little" its reversed magic; the
    data of elements of 2 or 4 bytes is converted, other sizes are kept."""
    big = byte_order == "big"
    e = ">" if big else "<"
    # Lookups rely on the directory's order: by tag name (as a signed 32-bit
    # number, first character most significant), then tag number.
    entries = sorted(entries, key=lambda x: tag_key(x[0], x[1]))

    def convert(elem_size, data):
        if not big or elem_size not in (2, 4):
            return data
        fmt = "h" if elem_size == 2 else "i"
        n = len(data) // elem_size
        return struct.pack(f">{n}{fmt}", *struct.unpack(f"<{n}{fmt}", data[: n * elem_size])) + data[n * elem_size:]

    body = b""
    records = []
    offset = 128
    for name, number, type_, elem_size, count, data in entries:
        stored = convert(elem_size, data) if type_ not in (10, 11) else date_time(type_, data, big)
        if len(stored) <= 4:
            field = stored.ljust(4, b"\0")
        else:
            field = struct.pack(f"{e}i", offset + len(body))
            body += stored
        tag = name.encode("latin-1").ljust(4, b"\0")
        if not big:
            tag = tag[::-1]  # the tag name is a 32-bit number, stored in the file's order
        records.append(tag + struct.pack(f"{e}ihhii", number, type_, elem_size, count, len(data)) + field +
                       b"\0\0\0\0")
    directory_offset = offset + len(body)
    tdir = b"tdir" if big else b"ridt"
    header = (b"RXIF" if big else b"FIXR") + struct.pack(f"{e}h", 101) + tdir + struct.pack(
        f"{e}ihhiiii", 1, 1023, 28, len(records), 28 * len(records), directory_offset, 0)
    header = header.ljust(128, b"\0")
    Path(path).write_bytes(header + body + b"".join(records))


def tag_key(name, number):
    """The order of directory entries."""
    return struct.unpack(">i", name.encode("latin-1").ljust(4, b"\0"))[0], number


def date_time(type_, data, big):
    """Dates: the 16-bit year in the file's order, month and day bytes;
    times: four bytes as they are."""
    if type_ == 11 or not big:
        return data
    out = b""
    for at in range(0, len(data) - len(data) % 4, 4):
        out += data[at:at + 2][::-1] + data[at + 2:at + 4]
    return out
