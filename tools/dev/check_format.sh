#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says, with Debian 12's
# clang-format 14 (other versions lay some constructs out differently). Prints the files that
# differ and how to fix them; exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! clang-format --version | grep -q 'version 14\.'; then
  echo "clang-format 14 is needed (Debian 12's clang-format package); found: $(clang-format --version)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.h' '*.cpp' '*.cpp.in')
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -ne 0 ]; then
  printf '%s\n' "${bad[@]}" >&2
  echo "== ${#bad[@]} files differ from .clang-format: run clang-format -i on them" >&2
  exit 1
fi
echo "== ${#files[@]} C++ files match .clang-format"
