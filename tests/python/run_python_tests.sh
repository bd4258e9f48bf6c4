#!/usr/bin/env bash
# The Python package as its users get it, in two steps that CTest runs as separate tests:
#   run_python_tests.sh install PYTHON SOURCE_DIR WORK_DIR
# makes a fresh virtual environment (WORK_DIR/venv) and pip installs the package from the source
# tree into it, as the README says; pip's build (WORK_DIR/pip-build) is kept, so that a second
# run only compiles what changed, and BPTSEGMENT_CMAKE_ARGS goes to its CMake configuration.
#   run_python_tests.sh pytest WORK_DIR FACADE_PROGRAM TEST_FILE
# runs one file of the pytest tests with that environment's interpreter.
set -euo pipefail
case "$1" in
  install)
    python=$2 source=$3 work=$4
    venv=$work/venv
    echo "== a fresh virtual environment in $venv"
    "$python" -m venv --clear --system-site-packages "$venv"
    echo "== pip install --no-build-isolation $source"
    BPTSEGMENT_BUILD_DIR=$work/pip-build CMAKE_ARGS=${BPTSEGMENT_CMAKE_ARGS:-} \
      CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-8} \
      "$venv/bin/python" -m pip install --no-build-isolation --no-deps --no-index --quiet "$source"
    # The package must come from the environment, not from the source tree.
    cd "$work"
    "$venv/bin/python" -c 'import bptsegment, sys; print("== installed", bptsegment.__file__); sys.exit(0 if bptsegment.__file__.startswith(sys.prefix) else 1)'
    ;;
  pytest)
    work=$2 facade=$3 file=$4
    run=$work/run/$(basename "$file" .py)
    mkdir -p "$run"
    cd "$run"
    BPTSEGMENT_FACADE=$facade "$work/venv/bin/python" -m pytest -p no:cacheprovider -q -rs "$file"
    ;;
  *)
    echo "usage: $0 install PYTHON SOURCE_DIR WORK_DIR | pytest WORK_DIR FACADE_PROGRAM TEST_FILE" >&2
    exit 2
    ;;
esac
