#!/bin/sh
# SPDX-License-Identifier: MIT
# Stands in for wine and wineserver in the tests of start_wine.cmake. As wine, it fails its first
# $FAKE_WINE_FAILURES runs, counted in the file $FAKE_WINE_COUNT, then succeeds. As wineserver
# (first argument -p60, -k or -w) it does nothing.
case "$1" in
  -p*|-k|-w) exit 0 ;;
esac
runs=$(cat "$FAKE_WINE_COUNT" 2>/dev/null || echo 0)
echo $((runs + 1)) > "$FAKE_WINE_COUNT"
if [ "$runs" -lt "$FAKE_WINE_FAILURES" ]; then
  echo "wine client error:0: write: Bad file descriptor" >&2
  exit 1
fi
exit 0
