#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the repository's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.inc' 2>/dev/null || find app host tests bench tools -name '*.cpp' -o -name '*.h' -o -name '*.inc')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/parvel-format.$$; then
  grep -o '^[^:]*:[0-9]*' /tmp/parvel-format.$$ | sort -u -t: -k1,1 | head -20 >&2
  rm -f /tmp/parvel-format.$$
  echo "format: these files differ from .clang-format; run: clang-format -i <file>" >&2
  exit 1
fi
rm -f /tmp/parvel-format.$$
echo "format: ${#files[@]} files clean"
