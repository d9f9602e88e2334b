#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
command -v clang-format >/dev/null || need+=(clang-format)
command -v xmllint >/dev/null || need+=(libxml2-utils)
command -v python3 >/dev/null || need+=(python3)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/rapidjson/writer.h ] || need+=(rapidjson-dev)
# An independent reader of SCF files, to check the SCF export against.
command -v scf_dump >/dev/null || need+=(staden-io-lib-utils)
# A browser that renders the SVG pictures in the tests.
command -v chromium >/dev/null || need+=(chromium)
# The batch workflow and its test.
command -v snakemake >/dev/null || need+=(snakemake)
# The Python module, built for and tested with the system interpreter.
[ -f /usr/include/pybind11/pybind11.h ] || need+=(pybind11-dev)
py=/usr/bin/python3
[ -x $py ] && $py -c 'import sysconfig, os, sys; sys.exit(not os.path.exists(sysconfig.get_path("include") + "/Python.h"))' ||
  need+=(python3-dev)
[ -x $py ] && $py -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
[ -x $py ] && $py -c 'import pytest' 2>/dev/null || need+=(python3-pytest)

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
