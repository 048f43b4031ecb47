#!/bin/sh
# The user's browser in the setup end-to-end test, named by $BROWSER: approves at the tracker's
# authorization page, follows its redirect to Quorvex's loopback listener and keeps the page the
# listener answered in $QUORVEX_TEST_BROWSER_PAGE.
set -eu
callback=$(curl -sS --cacert "$QUORVEX_EXTRA_CA_FILE" -o /dev/null -w '%{redirect_url}' "$1")
curl -sS -o "$QUORVEX_TEST_BROWSER_PAGE" "$callback"
