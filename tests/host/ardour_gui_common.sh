# The rig shared by the checks that drive Ardour 7's GUI on a virtual X server
# (ardour_gui_editor.sh, ardour_gui_presets.sh). Sourced once the caller has set $bundle (the VST3
# bundle), $vst2 (the VST2 module), $out (the output folder) and $here (this folder).
#   gui_rig_start first-display work-prefix   checks the tools, makes $out and a work folder ($work,
#       removed on exit after every process in $pids has ended) and starts Xvfb on the first free
#       display of the 50 from first-display
#   fail message / $failures                  counts a failed check
#   wait_for_window name-pattern seconds      prints the id of a visible window
#   seed_home home                            a private HOME whose configuration skips the first-run
#       wizard and starts the Dummy backend, with empty plug-in folders
#   make_session fmt home data-home script    copies the plug-in into the HOME, runs Ardour's scanner
#       and makes $home/session/gui.ardour headless with ardour7-lua and script
#   start_ardour fmt home data-home [NAME=value ...]   Ardour's GUI on that session, pid in $ardour
#   open_plugin_window fmt                    shows the mixer, double-clicks the plug-in and moves
#       its window to the screen's corner; sets $win, $w and $h
#   stop_ardour
# shellcheck shell=bash disable=SC2034,SC2154  # the caller's variables, and values for the caller

screen_w=1600
screen_h=1000
editor_h=500
# Where a fresh configuration puts the mixer button and the first processor of the first track
# strip on a 1600 x 1000 screen.
mixer_button="1326 72"
first_processor="331 207"
# Height of the bar Ardour puts above a plug-in's own window.
ardour_bar_h=34

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}

gui_rig_start() {  # first-display work-prefix
  local tool n display=""
  for tool in /usr/bin/ardour /usr/bin/ardour7-lua Xvfb xdotool xwd; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
  done
  mkdir -p "$out"
  work=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX")
  trap cleanup EXIT
  for n in $(seq "$1" $(($1 + 49))); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display"; exit 1; }
  Xvfb "$display" -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
}

wait_for_window() {  # name-pattern seconds -> window id on stdout
  for _ in $(seq $(($2 * 10))); do
    local w
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

seed_home() {  # home
  mkdir -p "$1/config/ardour7" "$1/cache" "$1/vst3" "$1/lxvst"
  touch "$1/config/ardour7/.a7"   # the first-run wizard has been seen
  cat >"$1/config/ardour7/config" <<XML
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
}

make_session() {  # VST3|LXVST home data-home script.lua; fails the check and returns 1 without a session
  local fmt=$1 home=$2 data=$3 script=$4
  (
    export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$data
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
      "$script" >"$work/$fmt-session.log" 2>&1
  ) || { fail "$fmt: no session"; cat "$work/$fmt-session.log"; return 1; }
  grep -q "RESULT saved 1" "$work/$fmt-session.log" ||
    { fail "$fmt: session not saved"; cat "$work/$fmt-session.log"; return 1; }
}

start_ardour() {  # VST3|LXVST home data-home [NAME=value ...]
  local fmt=$1 home=$2 data=$3
  shift 3
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$data" \
    VST3_PATH="$home/vst3" LXVST_PATH="$home/lxvst" VST_PATH="$home/lxvst" "$@" \
    /usr/bin/ardour -n -a "$home/session/gui.ardour" >"$work/$fmt-ardour.log" 2>&1 &
  ardour=$!
  pids+=("$ardour")
}

open_plugin_window() {  # VST3|LXVST; fails the check and returns 1 when a window does not appear
  local fmt=$1 geometry
  wait_for_window "gui - Ardour" 60 >/dev/null ||
    { fail "$fmt: Ardour's window did not appear"; tail -20 "$work/$fmt-ardour.log"; kill "$ardour"; return 1; }
  sleep 3
  # shellcheck disable=SC2086
  xdotool mousemove $mixer_button click 1
  sleep 2
  # shellcheck disable=SC2086
  xdotool mousemove $first_processor click --repeat 2 --delay 80 1
  win=$(wait_for_window "Vantrel3" 20) || { fail "$fmt: the plug-in window did not open"; kill "$ardour"; return 1; }
  sleep 2
  xdotool windowmove "$win" 0 0
  sleep 1
  geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  w=${geometry%x*}
  h=${geometry#*x}
}

stop_ardour() {
  kill "$ardour" 2>/dev/null
  wait "$ardour" 2>/dev/null
}
