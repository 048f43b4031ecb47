#!/bin/sh
# Installs what is needed, checks the formatting, builds Quorvex with its tests (GCC, warnings are
# errors), runs clang-tidy over our own sources and every test; then builds it once more with clang,
# assertions on, AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize and runs the
# tests there again. Each phase prints its time.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)
top=$(pwd)

phase() {
    name=$1
    shift
    started=$(date +%s)
    "$@"
    echo "== $name: $(($(date +%s) - started)) s"
}

# Our sources only: the files in the build folders (moc, rcc) are Qt's output, not ours. The
# benchmarks are left out: Google Benchmark's loop, for (auto _ : state), is a dead store to the
# analyzer in every one of them.
tidy() {
    run-clang-tidy -quiet -j "$jobs" -p build "^$top/(src|tests)/"
    run-clang-tidy -quiet -j "$jobs" -p build/fuzz-build "^$top/fuzz/"
}

phase install ./scripts/install-deps.sh
phase format ./scripts/check-format.sh
phase configure cmake -S . -B build -G Ninja -DQUORVEX_WERROR=ON
phase build cmake --build build
phase tidy tidy
phase tests ctest --test-dir build --output-on-failure -j "$jobs"
# clang here, so that both compilers see every source. Debug keeps assert() and our Q_ASSERTs
# live (Qt defines QT_NO_DEBUG in every other configuration); -O1 as AddressSanitizer advises for a
# usable speed. The fuzzers are sanitized builds already, so they and the benchmarks are not built
# again.
phase sanitize-configure cmake -S . -B build-sanitize -G Ninja -DQUORVEX_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DQUORVEX_SANITIZE=ON -DQUORVEX_BUILD_BENCH=OFF -DQUORVEX_BUILD_FUZZERS=OFF
phase sanitize-build cmake --build build-sanitize
# A test that failed on its own fails the run; only LeakSanitizer's tracer crashing at a test's
# exit earns that test a second run (see the script).
phase sanitize-tests ./scripts/run-sanitized-tests.sh build-sanitize "$jobs"
