#!/usr/bin/env bash
# Formats the tree's C and C++ sources with clang-format and the tree's
# .clang-format (build folders excluded).
#
#   scripts/format.sh           rewrite every file that differs
#   scripts/format.sh --check   list the files that differ, change nothing;
#                               exits non-zero when any does
#   scripts/format.sh [--check] FILE...   only these files
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/deps.sh installs it)" >&2; exit 1; }

files=()
if (($#)); then
    files=("$@")
else
    while IFS= read -r -d '' f; do files+=("${f#./}"); done < <(
        find . \( -path './build*' -o -path './.git' -o -path './.cache' -o -path './artifacts' \) -prune -o \
            -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
            -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) -print0 | sort -z)
fi

differ=0
for f in "${files[@]}"; do
    if ((check)); then
        if ! clang-format --style=file:"$root/.clang-format" "$f" | cmp -s - "$f"; then
            echo "$f"
            differ=$((differ + 1))
        fi
    else
        clang-format --style=file:"$root/.clang-format" -i "$f"
    fi
done
if ((check && differ)); then
    echo "$differ of ${#files[@]} files differ from the tree's format (scripts/format.sh fixes them)" >&2
    exit 1
fi
exit 0
