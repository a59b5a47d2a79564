#!/usr/bin/env bash
# The editor inside Ardour 7's GUI on a virtual X server, for the VST3 and the VST2 deliverable:
#  1. a session with the plug-in on a stereo track is made headless (ardour7-lua, Dummy backend);
#  2. Ardour's GUI opens it from a private HOME whose seeded configuration skips the first-run
#     wizard and starts the Dummy backend; xdotool shows the mixer and double-clicks the plug-in
#     in the track's processor box, which opens the plug-in's window;
#  3. a screenshot of the screen is cut to the editor's 624 x 500 pixels (below Ardour's bar at
#     the window's top; the VST2 window also has a margin below the editor) and compared with the
#     offscreen rendering of a freshly opened editor (tools/png-compare, with a tolerance); the
#     screenshot is taken again until they match, for up to 10 s.
# The screenshots stay in the output folder for a look.
# Usage: ardour_gui_editor.sh Vantrel3.vst3 Vantrel3.so reference.png output-folder
set -uo pipefail

bundle=${1:?usage: ardour_gui_editor.sh Vantrel3.vst3 Vantrel3.so reference.png output-folder}
vst2=${2:?missing the VST2 module}
reference=${3:?missing the reference image}
out=${4:?missing the output folder}
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
# shellcheck source=ardour_gui_common.sh
. "$here/ardour_gui_common.sh"

gui_rig_start vantrel3-gui

editor_matches() {  # a screenshot in $work/$fmt-screen.xwd whose editor matches the reference; sets $top
  xwd -root -silent >"$work/$fmt-screen.xwd"
  for top in $((h - editor_h)) $ardour_bar_h; do
    "$tools/xwd-to-png" "$work/$fmt-screen.xwd" "$out/$fmt-editor.png" 0 "$top" $editor_w $editor_h
    "$tools/png-compare" "$out/$fmt-editor.png" "$reference" && return 0
  done
  return 1
}

run_format() {  # VST3|LXVST
  local fmt=$1 home=$work/$1
  seed_home "$home"
  mkdir -p "$home/data"
  make_session "$fmt" "$home" "$home/data" "$here/ardour_gui_session.lua" || return

  local ardour win w h
  start_ardour "$fmt" "$home" "$home/data"
  open_plugin_window "$fmt" || return
  echo "$fmt: plug-in window $(xdotool getwindowname "$win"), ${w}x${h}"
  [ "$w" = "$editor_w" ] || fail "$fmt: window width $w, expected the editor's $editor_w"
  [ "$h" -ge "$editor_h" ] || fail "$fmt: window height $h, below the editor's $editor_h"
  local top matched=0
  # The editor is compared as soon as the screen holds it, for up to 10 s.
  wait_until 10 editor_matches && matched=1
  "$tools/xwd-to-png" "$work/$fmt-screen.xwd" "$out/$fmt-screen.png"
  if [ $matched -eq 1 ]; then
    echo "ok: $fmt editor ($top pixels below the window's top) matches the offscreen rendering"
  else
    fail "$fmt: the editor differs from the offscreen rendering"
  fi
  stop_ardour
}

run_format VST3
run_format LXVST
[ "$failures" -eq 0 ] && echo "PASS" || echo "FAILED: $failures"
[ "$failures" -eq 0 ]
