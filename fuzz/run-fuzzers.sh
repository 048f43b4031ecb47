#!/bin/sh
# Builds the fuzzers with clang into <build-dir> and runs each one for <seconds-per-target>,
# starting from the seed corpus in fuzz/corpus/<target>/. New inputs go to <build-dir>/corpus,
# never into the committed seeds; a failing input is kept in <build-dir>/artifacts/<target>/.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 <build-dir> <seconds-per-target>" >&2
    exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

generator=""
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator="-G Ninja"
fi
# shellcheck disable=SC2086
cmake -S "$here" -B "$build" $generator -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

status=0
for target in sidecar config; do
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
    echo "== fuzz_$target for ${seconds}s"
    if ! "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -dict="$here/json.dict" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target/" \
        "$build/corpus/$target" "$here/corpus/$target"; then
        echo "fuzz_$target failed; the input is in $build/artifacts/$target/" >&2
        status=1
    fi
done
exit $status
