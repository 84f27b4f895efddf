#!/usr/bin/env bash
# Checks that every C and C++ source the repository tracks is laid out as .clang-format says.
# Lists each file that is not and exits 1; exits 2 when clang-format is missing, so a missing tool
# never passes for a clean tree. With --apply it formats the same files in place instead.
#   tools/check-format.sh [--apply] [FILE...]   (default: every tracked source)
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

apply=0
if [ "${1:-}" = "--apply" ]; then
  apply=1
  shift
fi

FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$FORMAT" >/dev/null 2>&1; then
  echo "check-format: $FORMAT not found (Debian package clang-format; ./tellur setup installs it)" >&2
  exit 2
fi
[ -f .clang-format ] || { echo "check-format: no .clang-format in $(pwd)" >&2; exit 2; }

files=()
if [ $# -gt 0 ]; then
  files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')
else
  # An unpacked source archive: every source below the project's own folders.
  mapfile -t files < <(find src tests bench tools -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no sources found" >&2
  exit 2
fi

if [ $apply -eq 1 ]; then
  "$FORMAT" -i --style=file "${files[@]}"
  echo "check-format: formatted ${#files[@]} files"
  exit 0
fi

# One run over every file; clang-format names each place that differs.
if report=$("$FORMAT" --style=file --dry-run --Werror "${files[@]}" 2>&1); then
  echo "check-format: ${#files[@]} files formatted as .clang-format says"
  exit 0
fi
mapfile -t bad < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: error: code should be clang-formatted' <<<"$report" | cut -d: -f1 | sort -u)
if [ ${#bad[@]} -eq 0 ]; then
  # It failed for another reason (a file it cannot read or parse): that is no pass either.
  printf '%s\n' "$report" >&2
  echo "check-format: $FORMAT failed" >&2
  exit 2
fi
printf 'check-format: not formatted: %s\n' "${bad[@]}" >&2
echo "check-format: ${#bad[@]} of ${#files[@]} files differ from .clang-format (tools/check-format.sh --apply formats them)" >&2
exit 1
