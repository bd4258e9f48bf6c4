#!/usr/bin/env bash
# Installs the Python package from the source tree into a fresh virtual environment, as its
# README says, and runs its pytest tests there.
# Usage: run_python_tests.sh PYTHON SOURCE_DIR WORK_DIR FACADE_PROGRAM
# The environment (WORK_DIR/venv) is made anew each time; pip's build (WORK_DIR/pip-build) is
# kept, so that a second run only compiles what changed. BPTSEGMENT_CMAKE_ARGS goes to the build.
set -euo pipefail
python=$1 source=$2 work=$3 facade=$4
venv=$work/venv
echo "== a fresh virtual environment in $venv"
"$python" -m venv --clear --system-site-packages "$venv"
echo "== pip install --no-build-isolation $source"
BPTSEGMENT_BUILD_DIR=$work/pip-build CMAKE_ARGS=${BPTSEGMENT_CMAKE_ARGS:-} \
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-8} \
  "$venv/bin/python" -m pip install --no-build-isolation --no-deps --no-index --quiet "$source"
mkdir -p "$work/run"
cd "$work/run"
# The package must come from the environment, not from the source tree.
"$venv/bin/python" -c 'import bptsegment, sys; print("== testing", bptsegment.__file__); sys.exit(0 if sys.prefix in bptsegment.__file__ else 1)' 
BPTSEGMENT_FACADE=$facade BPTSEGMENT_SOURCE=$source \
  "$venv/bin/python" -m pytest -p no:cacheprovider -q -rs "$source/tests/python"
