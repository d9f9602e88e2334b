"""TraceFile.get called every way Python allows: the arguments it takes,
the errors it raises for the ones it does not, and text values with and
without bytes beyond ASCII."""

import inspect

import numpy as np
import pytest

import dorovodoz
from conftest import tag_key, write_trace

ENTRIES = [
    ("DATA", 1, 4, 2, 2, b"\x07\x00\xfe\xff"),
    ("DATA", 9, 4, 2, 3, b"\x01\x00\x02\x00\x03\x00"),
    ("TXT\xe9", 1, 2, 1, 4, b"ab\x00c"),  # a tag name beyond ASCII; ASCII text with a zero byte
    ("LATN", 1, 2, 1, 3, b"a\xe9b"),
    ("SMPL", 1, 18, 1, 6, b"\x05hello"),
]

# (positional arguments, keyword arguments, expected value)
CALLS = [
    (("DATA",), {}, [7, -2]),
    (("DATA", 9), {}, [1, 2, 3]),
    (("DATA",), {"number": 9}, [1, 2, 3]),
    ((), {"name": "DATA", "number": 9}, [1, 2, 3]),
    ((), {"number": 9, "name": "DATA"}, [1, 2, 3]),
    (("DATA", np.int16(9)), {}, [1, 2, 3]),
    (("DATA", True), {}, [7, -2]),
    ((b"DATA", 9), {}, [1, 2, 3]),
    (("TXT\xe9",), {}, "ab\x00c"),
    (("LATN",), {}, "a\xe9b"),
    (("SMPL",), {}, "hello"),
]

# (positional arguments, keyword arguments, error, its code or None)
FAILURES = [
    ((), {}, TypeError, None),
    (("DATA", 1, 2), {}, TypeError, None),
    (("DATA",), {"name": "DATA"}, TypeError, None),
    (("DATA",), {"numbr": 1}, TypeError, None),
    ((5,), {}, TypeError, None),
    (("DATA", 1.0), {}, TypeError, None),
    (("DATA", "9"), {}, TypeError, None),
    (("DATA", 2**31), {}, TypeError, None),
    (("DATA", None), {}, TypeError, None),
    (("",), {}, ValueError, None),
    (("DATA1",), {}, ValueError, None),
    (("\u20ac",), {}, ValueError, None),
    (("DATA", 2), {}, dorovodoz.Error, -10023),
    (("NONE",), {}, dorovodoz.Error, -10023),
]


def test_get_takes_what_its_signature_says(tmp_path):
    path = tmp_path / "calls.fsa"
    write_trace(path, ENTRIES)
    with dorovodoz.TraceFile(str(path)) as trace:
        for args, kwargs, expected in CALLS:
            value = trace.get(*args, **kwargs)
            if isinstance(expected, list):
                assert isinstance(value, np.ndarray) and value.tolist() == expected, (args, kwargs)
            else:
                assert type(value) is str and value == expected, (args, kwargs)
        for args, kwargs, error, code in FAILURES:
            with pytest.raises(error) as caught:
                trace.get(*args, **kwargs)
            if error is TypeError:
                assert str(caught.value).startswith(
                    "get(): incompatible function arguments. The following argument types are supported:\n"
                    "    1. (self: dorovodoz._core.TraceFile, name: str, number: int = 1) -> object\n\n"
                    f"Invoked with: {trace!r}"), (args, kwargs)
            if code is not None:
                assert caught.value.code == code, (args, kwargs)
        # Every entry, its name beyond ASCII too, reads back by what entries() says.
        entries = trace.entries()
        assert [(e.name, e.number) for e in entries] == [(n, k) for n, k, *_ in
                                                         sorted(ENTRIES, key=lambda x: tag_key(x[0], x[1]))]
        assert [trace.get(e.name, e.number).tolist() for e in entries[:2]] == [[7, -2], [1, 2, 3]]
        assert [trace.get(e.name, e.number) for e in entries[2:]] == ["a\xe9b", "hello", "ab\x00c"]
    with pytest.raises(dorovodoz.Error) as caught:
        trace.get("DATA")
    assert caught.value.name == "TDERR_NOT_OPEN"
    assert str(inspect.signature(dorovodoz.TraceFile.get)) == "(self, /, name, number=1)"
