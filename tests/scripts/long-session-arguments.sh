#!/usr/bin/env bash
# tools/long-session with each argument list below: the exit code and a line of its output.
# Every row is refused or answered before the script builds anything.
set -uo pipefail
script="$1"
failures=0
# A row the script wrongly accepts reaches its build step: a stand-in cmake ends it at once.
stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
printf '#!/bin/sh\necho "reached the build step"\nexit 97\n' >"$stub/cmake"
chmod +x "$stub/cmake"
# args (tab-separated) | exit code | text expected in the output
rows=(
  "abc|2|'abc' is not a number of hours from 0.17 to 168"
  "-1|2|'-1' is not a number of hours"
  "0|2|'0' is not a number of hours"
  "0.001|2|'0.001' is not a number of hours"
  "0.1|2|'0.1' is not a number of hours"
  "1e3|2|'1e3' is not a number of hours"
  "0x2|2|'0x2' is not a number of hours"
  "169|2|'169' is not a number of hours"
  "|2|'' is not a number of hours"
  "1	2|2|expected at most one argument, got 2"
  "--help|0|usage: tools/long-session [HOURS]"
)
for row in "${rows[@]}"; do
  IFS='|' read -r argText code text <<<"$row"
  IFS=$'\t' read -r -a args <<<"$argText"
  [ ${#args[@]} -eq 0 ] && args=("")
  output=$(PATH="$stub:$PATH" bash "$script" "${args[@]}" 2>&1)
  status=$?
  if [ "$status" -ne "$code" ] || [[ "$output" != *"$text"* ]]; then
    echo "FAILED: tools/long-session ${args[*]}: exit $status (expected $code), output:"
    echo "$output"
    failures=$((failures + 1))
  fi
done
if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "all argument checks passed"
