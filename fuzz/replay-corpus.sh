#!/bin/sh
# Runs each built fuzzer in <fuzz-build-dir> over its committed seeds in fuzz/corpus/<target>/
# and then <runs> inputs in all, with a fixed seed, so that every run tries the same inputs. New
# inputs go to a scratch folder, never into the committed seeds; a failing input is kept in
# <fuzz-build-dir>/artifacts/<target>/. For longer, exploring runs use run-fuzzers.sh.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 <fuzz-build-dir> <runs>" >&2
    exit 2
fi
build=$1
runs=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-fuzz-corpus.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

status=0
for target in sidecar config; do
    if [ ! -x "$build/fuzz_$target" ]; then
        echo "$build/fuzz_$target is not built" >&2
        status=1
        continue
    fi
    mkdir -p "$scratch/$target" "$build/artifacts/$target"
    echo "== fuzz_$target: the seeds, then $runs runs"
    if ! "$build/fuzz_$target" -seed=1 -runs="$runs" -timeout=10 -rss_limit_mb=2048 \
        -dict="$here/json.dict" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target/" \
        "$scratch/$target" "$here/corpus/$target"; then
        echo "fuzz_$target failed; the input is in $build/artifacts/$target/" >&2
        status=1
    fi
done
exit $status
