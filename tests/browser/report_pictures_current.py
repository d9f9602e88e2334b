#!/usr/bin/env python3
"""The README's pictures of the report show today's examples: each PNG names
in its "Source" text chunk the example files it was made of, with their
SHA-256, and they must be the files of examples/ now. When they are not,
the pictures are to be made again:
    cmake --build build --target report_pictures

    report_pictures_current.py <source dir>
"""
import hashlib
import pathlib
import re
import struct
import sys


def text_chunks(png):
    """The tEXt chunks of a PNG as {keyword: text}; None when it is no PNG."""
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    chunks, at = {}, 8
    while at + 12 <= len(png):
        (length,) = struct.unpack(">I", png[at : at + 4])
        kind = png[at + 4 : at + 8]
        data = png[at + 8 : at + 8 + length]
        if len(data) != length:
            return None
        if kind == b"tEXt" and b"\0" in data:
            keyword, text = data.split(b"\0", 1)
            chunks[keyword.decode("latin-1")] = text.decode("latin-1")
        at += 12 + length
    return chunks


def main():
    source = pathlib.Path(sys.argv[1])
    examples = sorted(p for p in (source / "examples").iterdir() if re.search(r"\.(fsa|qd[xt])$", p.name))
    today = "\n".join(p.name + " " + hashlib.sha256(p.read_bytes()).hexdigest() for p in examples)
    passed = failed = 0
    for name in ("report_index.png", "report_trace.png"):
        picture = source / "docs" / name
        chunks = text_chunks(picture.read_bytes()) if picture.exists() else None
        shown = (chunks or {}).get("Source")
        if shown == today:
            passed += 1
            continue
        failed += 1
        if shown is None:
            print(f"FAIL: docs/{name} does not say which examples it shows")
        else:
            was = {line.split(" ")[0] for line in shown.splitlines()}
            now = {p.name for p in examples}
            print(f"FAIL: docs/{name} shows other examples than today's"
                  f" (gone: {sorted(was - now)}, new: {sorted(now - was)}, or changed)")
    if failed:
        print("make the pictures again: cmake --build build --target report_pictures")
    print(f"report_pictures_current: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
