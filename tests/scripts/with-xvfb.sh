#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (1280 x 1024, 24 bits) and ends the server after
# it; the exit code is the command's. Exits 1 with the reason, before running the command, when the
# server does not start: the window tests then fail instead of skipping for want of a display.
# Usage: with-xvfb.sh command [argument ...]
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: with-xvfb.sh command [argument ...]"; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"
log=$(mktemp "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
trap 'xvfb_stop; rm -f "$log"' EXIT
xvfb_start "$log" -screen 0 1280x1024x24 -nolisten tcp || exit 1
"$@"
