#!/bin/sh
# Fails, naming each file, when a C++ source under src, tests, bench or fuzz is not formatted as
# the repository's .clang-format says. Reformat with: clang-format -i <file>
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
unformatted=$(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort |
    while read -r file; do
        clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || echo "$file"
    done)
if [ -n "$unformatted" ]; then
    echo "Not formatted with clang-format:" >&2
    echo "$unformatted" | sed 's/^/  /' >&2
    exit 1
fi
echo "clang-format: every C++ source is formatted"
