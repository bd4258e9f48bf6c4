#!/usr/bin/env bash
# Builds and runs the C++ consumer three ways: against the library installed from BUILD by
# cmake --install (find_package, then pkg-config), and with the source tree taken in by
# add_subdirectory. Usage: run_cpp_consumers.sh SOURCE BUILD WORK
set -euo pipefail
trap 'echo "$0: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
source_dir=$1
build_dir=$2
work=$3
consumer=$source_dir/tests/consumer/cpp
jobs=$(nproc 2>/dev/null || echo 2)
rm -rf "$work"
mkdir -p "$work"

echo "== cmake --install into $work/prefix"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

echo "== find_package(bptsegment)"
cmake -S "$consumer" -B "$work/find" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/find" -j "$jobs" >/dev/null
"$work/find/consumer"

echo "== pkg-config bptsegment"
libdir=$(find "$work/prefix" -name bptsegment.pc -printf '%h\n')
flags=$(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs bptsegment)
# shellcheck disable=SC2086  # the flags are words
g++ -std=c++17 "$consumer/consumer.cpp" $flags -o "$work/pkgconfig-consumer"
LD_LIBRARY_PATH=$(dirname "$libdir") "$work/pkgconfig-consumer"

echo "== add_subdirectory of the source tree"
cmake -S "$consumer" -B "$work/subdirectory" -DBPTSEGMENT_SOURCE="$source_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/subdirectory" -j "$jobs" >/dev/null
"$work/subdirectory/consumer"
