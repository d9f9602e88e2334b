#!/usr/bin/env python3
"""Prints what a catalog holds, for comparing two catalogs with cmp: its
schema version, then every table's rows with the file's path in place of
the file ids (which differ between catalogs made apart), without
catalogued_at, and rows ordered by path and then as stored. Paths are
printed relative to ROOT when given.
    catalog_rows.py CATALOG [ROOT]"""
import sqlite3
import sys
import urllib.parse

catalog = sys.argv[1]
root = sys.argv[2].rstrip("/") + "/" if len(sys.argv) > 2 else ""
# Read only: the catalog is not touched.
db = sqlite3.connect("file:" + urllib.parse.quote(catalog) + "?mode=ro", uri=True)
# Texts that are not UTF-8 (a path's bytes) keep their bytes.
db.text_factory = lambda b: b.decode("utf-8", "surrogateescape")


def shown(path):
    return path[len(root):] if root and path.startswith(root) else path


print("user_version", db.execute("PRAGMA user_version").fetchone()[0])
tables = [t for (t,) in db.execute(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")]
for table in tables:
    columns = [c[1] for c in db.execute(f'PRAGMA table_info("{table}")')]
    if table == "files":
        kept = [c for c in columns if c not in ("id", "catalogued_at")]
        select = ", ".join(f'"{c}"' for c in kept)
        rows = [(shown(r[0]),) + r[1:] for r in
                db.execute(f"SELECT {select} FROM files ORDER BY rowid")]
    elif "file_id" in columns:
        kept = ["path"] + [c for c in columns if c != "file_id"]
        select = ", ".join(f't."{c}"' for c in kept[1:])
        rows = [(shown(r[0]),) + r[1:] for r in db.execute(
            f'SELECT f.path, {select} FROM "{table}" t LEFT JOIN files f ON f.id = t.file_id ORDER BY t.rowid')]
    else:
        kept = columns
        rows = sorted(db.execute(f'SELECT * FROM "{table}"'), key=repr)
    # Sorted by path alone: a file's rows keep the order they were stored in.
    if kept[0] == "path":
        rows.sort(key=lambda r: r[0] or "")
    print(f"{table} ({', '.join(kept)}): {len(rows)} rows")
    for row in rows:
        print("  " + repr(row))
