# A virtual X server of the caller's own, for the checks that need a display. Sourced.
#   xvfb_start log-file [Xvfb option ...]
#       starts Xvfb with -displayfd: the server takes the first display it can bind and names it
#       only once it accepts clients, so two runs started together never share one and nothing
#       probes lock files first. Sets $xvfb_pid and exports DISPLAY. When the server does not
#       start (missing, exits, names no display within $xvfb_timeout seconds) it prints what
#       failed with the server's output and returns 1, leaving DISPLAY alone.
#   xvfb_stop                            ends the server and waits for it
# shellcheck shell=bash

xvfb_timeout=${xvfb_timeout:-30}
xvfb_pid=

xvfb_start() {  # log-file [Xvfb option ...]
  local log=$1 fifo fd number="" status why
  shift
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/xvfb-displayfd.XXXXXX")
  mkfifo "$fifo" || { echo "Xvfb did not start: cannot make $fifo"; return 1; }
  # The fifo is the first redirection, so the child opens it before anything that could fail.
  Xvfb -displayfd 3 "$@" 3>"$fifo" >"$log" 2>&1 &
  xvfb_pid=$!
  exec {fd}<"$fifo"
  rm -f "$fifo"
  # The server writes the number and a line end when ready; it closes its end if it exits first.
  read -r -t "$xvfb_timeout" -u "$fd" number
  exec {fd}<&-
  if [[ $number =~ ^[0-9]+$ ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
    export DISPLAY=:$number
    return 0
  fi
  why="it exited"
  if kill -0 "$xvfb_pid" 2>/dev/null; then
    why="it named no display within $xvfb_timeout s"
    kill "$xvfb_pid"
  fi
  wait "$xvfb_pid"
  status=$?
  echo "Xvfb did not start: $why (exit status $status); its output:"
  sed 's/^/  /' "$log"
  xvfb_pid=
  return 1
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}
