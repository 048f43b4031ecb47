#!/bin/sh
# Runs the tests of a sanitized build: run-sanitized-tests.sh BUILD-FOLDER [JOBS].
# LeakSanitizer's own stop-the-world tracer now and then crashes at a process's exit after every
# test function has passed ("Tracer caught signal 11", a known fault of the sanitizer runtime).
# Only the failed tests whose own output shows that crash run once more, and that run decides for
# them; any other failure stands, whatever a second run would do.
set -eu
if [ $# -lt 1 ]; then
    echo "usage: $0 build-folder [jobs]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
log=$build/ctest-output.log
results=$build/ctest-results.xml
signature="LeakSanitizer has encountered a fatal error"

rm -f "$results"
rc=0
# The end of a long output is kept, where the sanitizer writes at exit.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --output-junit "$results" \
    --test-output-truncation head >"$log" 2>&1 || rc=$?
cat "$log"
if [ "$rc" -eq 0 ]; then
    exit 0
fi
if [ ! -f "$results" ]; then
    echo "== no test results in $results: the run stands as failed"
    exit "$rc"
fi

# One line each: "crash NAME" for a failed test whose own output holds the signature, "fail NAME"
# for any other that did not pass.
verdicts=$(python3 - "$results" "$signature" <<'PY'
import sys
import xml.etree.ElementTree as ET

results, signature = sys.argv[1], sys.argv[2]
for case in ET.parse(results).getroot().iter("testcase"):
    if case.get("status") in ("run", "disabled"):
        continue
    output = "".join(node.text or "" for node in case.iter("system-out"))
    print(("crash " if signature in output else "fail ") + case.get("name", ""))
PY
) || {
    echo "== the test results in $results cannot be read: the run stands as failed"
    exit "$rc"
}

failed=$(printf '%s\n' "$verdicts" | sed -n 's/^fail //p')
crashed=$(printf '%s\n' "$verdicts" | sed -n 's/^crash //p')
if [ -n "$failed" ]; then
    echo "== failed on their own (no second run):"
    printf '%s\n' "$failed" | sed 's/^/   /'
    exit "$rc"
fi
if [ -z "$crashed" ]; then
    echo "== ctest failed without a failed test: the run stands as failed"
    exit "$rc"
fi
echo "== LeakSanitizer's tracer crashed in these tests; they run once more:"
printf '%s\n' "$crashed" | sed 's/^/   /'
# Test names are CMake target names here; any regular-expression character is escaped anyway.
pattern=$(printf '%s\n' "$crashed" | sed 's/[][\.*^$+?(){}|/]/\\&/g' | paste -sd '|' -)
ctest --test-dir "$build" --output-on-failure --no-tests=error -R "^($pattern)\$"
