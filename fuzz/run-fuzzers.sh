#!/bin/sh
# Runs both fuzzers from their seed corpus in fuzz/corpus/<target>/, in one of two ways:
#
#   run-fuzzers.sh <fuzz-build-dir> --runs <n>
#       the fuzzers the main build made (<build>/fuzz-build) over the seeds and then <n> inputs in
#       all from a fixed seed, so that every run tries the same inputs (the fuzz_short test);
#   run-fuzzers.sh <build-dir> --seconds <s>
#       builds them with clang into <build-dir> and explores for <s> seconds each from a random
#       seed, keeping new inputs in <build-dir>/corpus.
#
# New inputs never go into the committed seeds; a failing input is kept in
# <build-dir>/artifacts/<target>/.
set -eu

usage() {
    echo "usage: $0 <build-dir> --runs <n> | --seconds <s>" >&2
    exit 2
}
[ $# -eq 3 ] || usage
build=$1
here=$(cd "$(dirname "$0")" && pwd)
case "$2" in
--runs)
    limits="-seed=1 -runs=$3"
    corpus=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-fuzz-corpus.XXXXXX")
    trap 'rm -rf "$corpus"' EXIT INT TERM
    ;;
--seconds)
    limits="-max_total_time=$3"
    corpus=$build/corpus
    generator=""
    if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        generator="-G Ninja"
    fi
    # shellcheck disable=SC2086
    cmake -S "$here" -B "$build" $generator -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build "$build"
    ;;
*) usage ;;
esac

status=0
for target in sidecar config; do
    if [ ! -x "$build/fuzz_$target" ]; then
        echo "$build/fuzz_$target is not built" >&2
        status=1
        continue
    fi
    mkdir -p "$corpus/$target" "$build/artifacts/$target"
    echo "== fuzz_$target $2 $3"
    # shellcheck disable=SC2086
    if ! "$build/fuzz_$target" $limits -timeout=10 -rss_limit_mb=2048 \
        -dict="$here/json.dict" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target/" \
        "$corpus/$target" "$here/corpus/$target"; then
        echo "fuzz_$target failed; the input is in $build/artifacts/$target/" >&2
        status=1
    fi
done
exit $status
