#!/usr/bin/env bash
# Every C++ source and header of the repository is laid out as .clang-format says. With --fix the
# files are rewritten in place; without it the check lists the files that differ and fails.
# The formatter's version is pinned: another version lays out some constructs differently.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
    echo "check_format: $formatter is missing (scripts/setup.sh --asan installs it)" >&2
    exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    "$formatter" -i "${files[@]}"
    exit 0
fi

differ=()
for f in "${files[@]}"; do
    if ! "$formatter" --dry-run -Werror "$f" >/dev/null 2>&1; then
        differ+=("$f")
    fi
done
if ((${#differ[@]})); then
    echo "check_format: ${#differ[@]} file(s) differ from .clang-format (scripts/check_format.sh --fix rewrites them):" >&2
    printf '  %s\n' "${differ[@]}" >&2
    exit 1
fi
echo "check_format: ${#files[@]} files laid out as .clang-format says"
