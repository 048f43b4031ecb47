#!/bin/sh
# Installs what is needed, builds Quorvex with its tests (warnings are errors) and runs every test.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DQUORVEX_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
