#!/bin/sh
# Runs one test process with a private HOME, XDG folders and TMPDIR, removed afterwards, so no test
# sees another's configuration or screenshots, nor the developer's own.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-test.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/data" "$root/config" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
       XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" QUORVEX_TEST_ROOT="$root"
"$@"
