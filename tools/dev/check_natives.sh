#!/usr/bin/env bash
# Checks the native libraries that the jar carries, each given as PLATFORM=FILE (for instance
# linux-x86_64=build/java/native/linux-x86_64/libbptsegment.so):
# - the C++ runtime is inside: no libstdc++ or libgcc_s among the needed libraries, and no
#   GLIBCXX, CXXABI or GCC symbol version needed;
# - it exports the JNI natives and nothing else: no symbol of the runtime (std::, __cxa_*,
#   _Unwind_*, ...), none of the glibc shims, none of the C++ API; the version native is there;
# - the newest glibc version it needs is the one that README.md states for its platform, in the
#   table of the section "Platforms" (the only place that figure is kept): newer means it no longer
#   loads where the README says it does, older that the README asks for more than it needs.
# Uses readelf, which reads the ELF files of every processor.
# Usage: check_natives.sh README PLATFORM=FILE...
set -euo pipefail
trap 'echo "$0: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
readme=$1
shift
failed=0
fail() {
  echo "$1" >&2
  failed=1
}

for item in "$@"; do
  platform=${item%%=*}
  file=${item#*=}
  name="native/$platform/libbptsegment.so"  # its entry in the jar
  [ -f "$file" ] || { fail "$name: $file does not exist"; continue; }

  # The README's row: | ... | `native/PLATFORM/libbptsegment.so` | glibc 2.29 or later |
  stated=$(sed -nE "s@^\|[^|]*\| \`$name\` \| glibc ([0-9]+\.[0-9]+(\.[0-9]+)?) or later \|\$@\1@p" "$readme")
  if [ -z "$stated" ]; then
    fail "$name: $readme states no glibc for it (a row | ... | \`$name\` | glibc X.Y or later | in its Platforms table)"
    continue
  fi

  needed=$(readelf -d -W "$file" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
  runtime=$(grep -E '^(libstdc\+\+|libgcc_s)' <<<"$needed" || true)
  [ -z "$runtime" ] || fail "$name: needs the shared C++ runtime: $(echo $runtime)"

  versions=$(readelf -V -W "$file" | sed -nE 's/.*Name: ([A-Z]+[A-Z_]*_[0-9][0-9.]*).*/\1/p' | sort -u)
  cxx_versions=$(grep -E '^(GLIBCXX|CXXABI|GCC)_' <<<"$versions" || true)
  [ -z "$cxx_versions" ] || fail "$name: needs versions of the C++ runtime: $(echo $cxx_versions)"
  newest=$( (grep -E '^GLIBC_[0-9]' <<<"$versions" || true) | sed 's/^GLIBC_//' | sort -V | tail -n 1)
  if [ "$newest" != "$stated" ]; then
    wanting=$(readelf --dyn-syms -W "$file" | awk -v v="@GLIBC_$newest" 'index($8, v) {print $8}' | tr '\n' ' ')
    fail "$name: needs glibc $newest ($wanting), but $readme states $stated: make the two agree"
  fi

  exports=$(readelf --dyn-syms -W "$file" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") {print $8}' | sed 's/@.*//')
  others=$(grep -vE '^Java_tarvo_segment_algorithm_[A-Za-z]+_[A-Za-z]+$' <<<"$exports" || true)
  [ -z "$others" ] || fail "$name: exports more than the JNI natives: $(echo $others | cut -c1-400)"
  grep -qx 'Java_tarvo_segment_algorithm_NativeLibrary_nativeVersion' <<<"$exports" ||
    fail "$name: lacks the version native"
  [ "$failed" -ne 0 ] || echo "$name: glibc $newest, the C++ runtime inside, $(wc -l <<<"$exports") natives exported"
done
exit "$failed"
