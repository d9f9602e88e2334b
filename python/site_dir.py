"""Prints where the package goes under an installation prefix, relative to
it: the folder this interpreter searches for the modules of that prefix, so
that `import dorovodoz` needs no PYTHONPATH.

    python3 site_dir.py PREFIX

Debian's python3 searches /usr/local/lib/python3.X/dist-packages (pip's
place for local installs) and /usr/lib/python3/dist-packages (the
distribution's): /usr/local gives lib/python3.X/dist-packages, /usr gives
lib/python3/dist-packages. A prefix the interpreter does not search (/opt/x)
gets the folder of the interpreter's own layout for a prefix,
lib/python3.X/site-packages: the one a virtual environment made at that
prefix searches (python3 -m venv --system-site-packages PREFIX), and the one
to put on PYTHONPATH otherwise. Every answer is three folders deep.
"""

import os
import site
import sys
import sysconfig


def site_dir(prefix: str) -> str:
    prefix = os.path.abspath(prefix)
    lib_dirs = {sys.platlibdir, "lib"}
    # The interpreter's own prefixes and the folders it searches in them,
    # in its order of preference.
    for searched in site.getsitepackages():
        relative = os.path.relpath(searched, prefix)
        if relative.split(os.sep)[0] in lib_dirs:
            return relative
    layout = sysconfig.get_path("platlib", "posix_prefix", {"base": prefix, "platbase": prefix})
    return os.path.relpath(layout, prefix)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: site_dir.py PREFIX")
    print(site_dir(sys.argv[1]))
