#!/usr/bin/env bash
# The Python package built by pip, offline: a fresh virtual environment on
# the system's packages (setuptools, wheel, pybind11, numpy), pip wheel
# --no-build-isolation of the source tree, the wheel's contents, then the
# wheel installed and used from another folder with no PYTHONPATH: it needs
# neither libdorovodoz.so nor a build folder, and converts as tracelet does.
# The CMake tree of the wheel's build stays in the scratch folder between
# runs; CMAKE_ARGS passes the build's type, compilers and launcher.
# Skipped (77) when the interpreter lacks venv, pip, setuptools or wheel.
#   pip_wheel.sh <python> <source dir> <scratch dir> <version> <tracelet> [CMake arguments]
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
python=$1 source=$2 work=$3 version=$4 tracelet=$5 cmake_args=${6:-}
if ! "$python" -c 'import ensurepip, setuptools, venv, wheel' 2>/dev/null; then
  echo "pip_wheel: skipped ($python lacks venv, pip, setuptools or wheel: python3-venv, python3-setuptools, python3-wheel)"
  exit 77
fi
rm -rf "$work/venv" "$work/wheels" "$work/run" "$work/tracelet" && mkdir -p "$work/wheels" "$work/run"

"$python" -m venv --system-site-packages "$work/venv"
venv_python=$work/venv/bin/python
# setuptools' folders (its build and metadata, and in them the CMake tree)
# go to the scratch folder instead of the source tree.
printf '[build]\nbuild_base = %s\n[egg_info]\negg_base = %s\n' "$work/setuptools" "$work/setuptools" >"$work/setup.cfg"
if ! (cd "$source" && env -u PYTHONPATH DIST_EXTRA_CONFIG="$work/setup.cfg" CMAKE_ARGS="$cmake_args" \
  "$venv_python" -m pip wheel --disable-pip-version-check --no-build-isolation --no-index --no-cache-dir --no-deps -w "$work/wheels" .) \
  >"$work/pip.log" 2>&1; then
  tail -n 40 "$work/pip.log"
  echo "FAIL: pip wheel"
  exit 1
fi

tag=$("$venv_python" -c 'import sys; print(f"cp{sys.version_info[0]}{sys.version_info[1]}")')
wheels=("$work"/wheels/*.whl)
check "one wheel" test "${#wheels[@]}" -eq 1
wheel=${wheels[0]}
check "the wheel's name: package, version, interpreter, platform" \
  grep -Eq "^dorovodoz-$version-$tag-$tag-linux_[a-z0-9_]+\.whl$" <<<"$(basename "$wheel")"
# The wheel holds the package's Python files, its one native module and
# its metadata; no shared library of the project.
"$venv_python" -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$wheel" |
  sed -E 's/^(dorovodoz\/_core)\..*\.so$/\1.SO/' | sort >"$work/contents"
{
  (cd "$source/python" && find dorovodoz -type f ! -path '*/__pycache__/*')
  echo dorovodoz/_core.SO
  for file in METADATA RECORD WHEEL top_level.txt; do echo "dorovodoz-$version.dist-info/$file"; done
} | sort >"$work/expected"
check "the wheel holds the Python files, the module and the metadata" diff "$work/expected" "$work/contents"

"$venv_python" -m pip install --disable-pip-version-check --no-index --no-cache-dir "$wheel" >"$work/install.log" 2>&1 || cat "$work/install.log"
check "the wheel installs offline, numpy from the system" grep -q '^Successfully installed dorovodoz-' "$work/install.log"
module=$(find "$work/venv/lib" -path '*-packages/dorovodoz/_core*.so')
check "the module is installed in the environment" test -f "$module"
if [ -f "$module" ]; then
  check "the module needs no libdorovodoz" test -z "$(readelf -d "$module" | grep 'NEEDED.*libdorovodoz')"
  check "the module has no library search path" test -z "$(readelf -d "$module" | grep -E 'RUNPATH|RPATH')"
  check "the module exports its entry point alone" test "$(nm -D --defined-only "$module" | awk '{ print $3 }')" = PyInit__core
fi

# A few calls, from a folder that holds neither the sources nor a build,
# against tracelet's outputs for the same files.
examples=$source/examples
"$tracelet" -s --json --summary "$work/tracelet/summary.tsv" -o "$work/tracelet" -- \
  "$examples/run_4dye.fsa" "$examples/plate_96.qdt"
check "tracelet converts the examples" test $? -eq 0
(cd "$work/run" && env -u PYTHONPATH PYTHONNOUSERSITE=1 "$venv_python" - "$work/venv" "$examples" <<'EOF') >"$work/calls.log" 2>&1
import errno, os, sys
import numpy
import dorovodoz

venv, examples = sys.argv[1:]
assert os.path.realpath(dorovodoz.__file__).startswith(os.path.realpath(venv) + os.sep), dorovodoz.__file__
with dorovodoz.TraceFile(os.path.join(examples, "run_4dye.fsa")) as trace:
    channels = trace.channels()
    assert channels.shape == (4, 7000) and channels.dtype == numpy.int16, (channels.shape, channels.dtype)
    assert trace.get("DATA", 1).shape == (7000,)
plate = dorovodoz.PlateDocument(os.path.join(examples, "plate_96.qdt"))
assert len(plate.wells) > 0
try:
    dorovodoz.TraceFile("missing.fsa")
    raise AssertionError("no error for a missing file")
except dorovodoz.Error as error:
    assert error.code == errno.ENOENT and error.name == "ENOENT", (error.code, error.name)
# Two worker processes of the module's own, as tracelet -j runs them.
results = dorovodoz.convert([os.path.join(examples, "run_4dye.fsa"), os.path.join(examples, "plate_96.qdt")],
                            json=True, out_dir="out", jobs=2)
assert [r.status for r in results] == ["ok", "ok"], results
with open("summary.tsv", "w") as summary:
    summary.write("".join(r.summary.line for r in results))
print("calls: done")
EOF
grep -qx 'calls: done' "$work/calls.log" || cat "$work/calls.log"
check "the installed package's calls" grep -qx 'calls: done' "$work/calls.log"
for name in run_4dye.fsa.json plate_96.qdt.json; do
  check "$name is tracelet's" cmp -s "$work/tracelet/$name" "$work/run/out/$name"
done
check "the summary rows are tracelet's" diff <(tail -n +2 "$work/tracelet/summary.tsv") "$work/run/summary.tsv"
checks_done pip_wheel
