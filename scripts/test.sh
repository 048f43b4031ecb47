#!/bin/sh
# Installs what is needed, checks the formatting, builds Quorvex with its tests (warnings are
# errors) and runs every test.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/check-format.sh
cmake -S . -B build -G Ninja -DQUORVEX_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
