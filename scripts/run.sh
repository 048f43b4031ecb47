#!/bin/sh
# Installs what is needed, builds Quorvex and starts it (inside a private Xvfb when there is no
# display). Arguments are passed on to quorvex.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target quorvex
exec ./scripts/run-quorvex.sh build/src/app/quorvex "$@"
