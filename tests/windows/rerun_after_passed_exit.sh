#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test executable under Wine (the command line it is given) and runs it once more only
# when Wine broke its end: the run printed GoogleTest's "[  PASSED  ]" and no "[  FAILED  ]",
# yet ended with a nonzero status (Wine's signal as a finished process exits, about one run in a
# thousand under load). Any other failure, a failed test among them, stands as it is.
output=$(mktemp) || exit 1
"$@" >"$output" 2>&1
status=$?
cat "$output"
if [ "$status" -ne 0 ] && grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
  rm -f "$output"
  echo "rerun_after_passed_exit: every test passed, but the run ended with status $status as it exited; running it once more"
  exec "$@"
fi
rm -f "$output"
exit "$status"
