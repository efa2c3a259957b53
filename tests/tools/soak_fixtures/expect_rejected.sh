#!/usr/bin/env bash
# Runs the soak checker on a file that it must reject: a failing status and the given message.
soak=$1
file=$2
message=$3
if output=$("$soak" --check "$file" 2>&1); then
  echo "accepted: $file"
  exit 1
fi
grep -qF -- "$message" <<<"$output" || { echo "no \"$message\" in: $output"; exit 1; }
