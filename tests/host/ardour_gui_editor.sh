#!/usr/bin/env bash
# The editor inside Ardour 7's GUI on a virtual X server, for the VST3 and the VST2 deliverable:
#  1. a session with the plug-in on a stereo track is made headless (ardour7-lua, Dummy backend);
#  2. Ardour's GUI opens it from a private HOME whose seeded configuration skips the first-run
#     wizard and starts the Dummy backend; xdotool shows the mixer and double-clicks the plug-in
#     in the track's processor box, which opens the plug-in's window;
#  3. a screenshot of the screen is cut to the editor's 624 x 500 pixels (below Ardour's bar at
#     the window's top; the VST2 window also has a margin below the editor) and compared with the
#     offscreen rendering of a freshly opened editor (tools/png-compare, with a tolerance).
# The screenshots stay in the output folder for a look.
# Usage: ardour_gui_editor.sh Vantrel3.vst3 Vantrel3.so reference.png output-folder
set -uo pipefail

bundle=${1:?usage: ardour_gui_editor.sh Vantrel3.vst3 Vantrel3.so reference.png output-folder}
vst2=${2:?missing the VST2 module}
reference=${3:?missing the reference image}
out=${4:?missing the output folder}
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
editor_w=624
editor_h=500
screen_w=1600
screen_h=1000
# Where a fresh configuration puts the mixer button and the first processor of the first track
# strip on a 1600 x 1000 screen.
mixer_button="1326 72"
first_processor="331 207"
# Height of the bar Ardour puts above a plug-in's own window.
ardour_bar_h=34

for tool in /usr/bin/ardour /usr/bin/ardour7-lua Xvfb xdotool xwd; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel3-gui.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display"; exit 1; }
Xvfb "$display" -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wait_for_window() {  # name-pattern seconds -> window id on stdout
  local i
  for i in $(seq $(($2 * 10))); do
    local w
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

run_format() {  # VST3|LXVST
  local fmt=$1 home=$work/$1
  mkdir -p "$home/config/ardour7" "$home/cache" "$home/vst3" "$home/lxvst" "$home/data"
  touch "$home/config/ardour7/.a7"   # the first-run wizard has been seen
  cat >"$home/config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="discover-plugins-on-start" value="0"/>
    <Option name="check-announcements" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
               active="1" use-buffered-io="0" midi-option="No MIDI I/O" lru="1"><MIDIDevices/></State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
  (
    export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data
    export VST3_PATH=$home/vst3 LXVST_PATH=$home/lxvst VST_PATH=$home/lxvst
    if [ "$fmt" = VST3 ]; then
      cp -r "$bundle" "$home/vst3/" || exit 1
      touch -d '-60 seconds' "$home/vst3/Vantrel3.vst3/Contents/x86_64-linux/Vantrel3.so"
      LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$home/vst3/Vantrel3.vst3" \
        >"$work/$fmt-scan.log" 2>&1
    else
      cp "$vst2" "$home/lxvst/Vantrel3.so" || exit 1
      touch -d '-60 seconds' "$home/lxvst/Vantrel3.so"
      LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$home/lxvst/Vantrel3.so" \
        >"$work/$fmt-scan.log" 2>&1
    fi
    find "$home/cache" -type f -exec touch {} +
    VT_SESSION_DIR=$home/session VT_PLUGIN_TYPE=$fmt timeout 120 /usr/bin/ardour7-lua \
      "$here/ardour_gui_session.lua" >"$work/$fmt-session.log" 2>&1
  ) || { fail "$fmt: no session"; cat "$work/$fmt-session.log"; return; }
  grep -q "RESULT saved 1" "$work/$fmt-session.log" || { fail "$fmt: session not saved"; cat "$work/$fmt-session.log"; return; }

  HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data \
    VST3_PATH=$home/vst3 LXVST_PATH=$home/lxvst VST_PATH=$home/lxvst \
    /usr/bin/ardour -n -a "$home/session/gui.ardour" >"$work/$fmt-ardour.log" 2>&1 &
  local ardour=$!
  pids+=($ardour)
  wait_for_window "gui - Ardour" 60 >/dev/null || { fail "$fmt: Ardour's window did not appear"; tail -20 "$work/$fmt-ardour.log"; kill $ardour; return; }
  sleep 3
  xdotool mousemove $mixer_button click 1
  sleep 2
  xdotool mousemove $first_processor click --repeat 2 --delay 80 1
  local win
  win=$(wait_for_window "Vantrel3" 20) || { fail "$fmt: the plug-in window did not open"; kill $ardour; return; }
  sleep 2
  xdotool windowmove "$win" 0 0
  sleep 1
  local geometry w h
  geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  w=${geometry%x*}; h=${geometry#*x}
  echo "$fmt: plug-in window $(xdotool getwindowname "$win"), ${w}x${h}"
  [ "$w" = "$editor_w" ] || fail "$fmt: window width $w, expected the editor's $editor_w"
  [ "$h" -ge "$editor_h" ] || fail "$fmt: window height $h, below the editor's $editor_h"
  xdotool mousemove $((screen_w - 10)) $((screen_h - 10))   # no hover, no tooltip
  sleep 1
  xwd -root -silent >"$work/$fmt-screen.xwd"
  "$tools/xwd-to-png" "$work/$fmt-screen.xwd" "$out/$fmt-screen.png"
  local top matched=0
  for top in $((h - editor_h)) $ardour_bar_h; do
    "$tools/xwd-to-png" "$work/$fmt-screen.xwd" "$out/$fmt-editor.png" 0 "$top" $editor_w $editor_h
    if "$tools/png-compare" "$out/$fmt-editor.png" "$reference"; then
      matched=1
      break
    fi
  done
  if [ $matched -eq 1 ]; then
    echo "ok: $fmt editor ($top pixels below the window's top) matches the offscreen rendering"
  else
    fail "$fmt: the editor differs from the offscreen rendering"
  fi
  kill $ardour 2>/dev/null
  wait $ardour 2>/dev/null
}

run_format VST3
run_format LXVST
[ "$failures" -eq 0 ] && echo "PASS" || echo "FAILED: $failures"
[ "$failures" -eq 0 ]
