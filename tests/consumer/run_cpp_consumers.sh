#!/usr/bin/env bash
# Builds and runs the C++ consumers three ways: against the library installed from BUILD by
# cmake --install (find_package, then pkg-config), and with the source tree taken in by
# add_subdirectory. Before that, compiles every installed header on its own and checks that no
# internal one was installed. Usage: run_cpp_consumers.sh SOURCE BUILD WORK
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
libdir=$(find "$work/prefix" -name bptsegment.pc -printf '%h\n')
cflags=$(PKG_CONFIG_PATH=$libdir pkg-config --cflags bptsegment)
flags=$(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs bptsegment)

echo "== the installed headers: no internal one, each compiling on its own"
headers=$(cd "$work/prefix/include" && find bptsegment -name '*.h' | sort)
[ -n "$headers" ]
# The fast routes, the stages' and the facade's internals and the JNI helpers are not installed.
internal=$(grep -E '_fast_|/detail/|/compactgraph/|/maskcache/|/pellayout/|/jni/|/colour/|_stage1_shared|_mergestep|_stage2_util|_tbm\.h|_blocks\.h|_pairscore|_median\.h|offline_files|crefined_|_zones|parallel\.h|memory\.h|portablemath|warningmsg' <<<"$headers" || true)
if [ -n "$internal" ]; then
  echo "internal headers installed:" >&2
  echo "$internal" >&2
  exit 1
fi
mkdir -p "$work/headers"
for header in $headers; do
  printf '#include <%s>\n' "$header" >"$work/headers/$(tr '/.' '__' <<<"$header").cpp"
done
# shellcheck disable=SC2086  # the flags are words
printf '%s\0' "$work"/headers/*.cpp |
  xargs -0 -P "$jobs" -I{} c++ -std=c++17 -Wall -Wextra -Wpedantic -Wshadow -Werror -fsyntax-only $cflags {}
echo "$(wc -w <<<"$headers") headers"

echo "== find_package(bptsegment)"
cmake -S "$consumer" -B "$work/find" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/find" -j "$jobs" >/dev/null
"$work/find/consumer"
"$work/find/engine_consumer"

echo "== pkg-config bptsegment"
# shellcheck disable=SC2086  # the flags are words
g++ -std=c++17 "$consumer/consumer.cpp" $flags -o "$work/pkgconfig-consumer"
LD_LIBRARY_PATH=$(dirname "$libdir") "$work/pkgconfig-consumer"

echo "== add_subdirectory of the source tree"
cmake -S "$consumer" -B "$work/subdirectory" -DBPTSEGMENT_SOURCE="$source_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/subdirectory" -j "$jobs" >/dev/null
"$work/subdirectory/consumer"
"$work/subdirectory/engine_consumer"
