# The rig shared by the checks that drive Ardour 7's GUI on a virtual X server
# (ardour_gui_editor.sh, ardour_gui_presets.sh). Sourced once the caller has set $bundle (the VST3
# bundle), $vst2 (the VST2 module), $out (the output folder) and $here (this folder).
#   gui_rig_start work-prefix                 checks the tools, makes $out and a work folder ($work,
#       removed on exit after every process in $pids has ended) and starts an X server of its own
#       (../scripts/xvfb.sh); exits 1 saying why when the server does not start
#   fail message / $failures                  counts a failed check
#   wait_until seconds command [argument ...] runs the command every 0.1 s until it succeeds;
#       returns 1 when the time runs out
#   wait_for_window name-pattern seconds      prints the id of a visible window
#   picture window                            a digest of the window's pixels
#   holds_still command [argument ...]        the command prints the same twice, 0.3 s apart
#   differs digest command [argument ...]     the command no longer prints that digest
#   seed_home home                            a private HOME whose configuration skips the first-run
#       wizard and starts the Dummy backend, with empty plug-in folders
#   make_session fmt home data-home script    copies the plug-in into the HOME, runs Ardour's scanner
#       and makes $home/session/gui.ardour headless with ardour7-lua (the launcher of
#       ardour_headless.sh, without Ardour's MIDI name documents) and script
#   start_ardour fmt home data-home [NAME=value ...]   Ardour's GUI on that session, pid in $ardour
#   open_plugin_window fmt                    shows the mixer, double-clicks the plug-in, moves its
#       window to the screen's corner and the pointer away from it; sets $win, $w and $h once the
#       window has the editor's size
#   stop_ardour
# Nothing waits for a fixed time: each step waits, up to a limit, for what it needs to see.
# shellcheck shell=bash disable=SC2034,SC2154,SC2086  # the caller's variables, values for the caller, "x y" words
# shellcheck source=../scripts/xvfb.sh
. "$here/../scripts/xvfb.sh"
# shellcheck source=ardour_headless.sh
. "$here/ardour_headless.sh"

screen_w=1600
screen_h=1000
editor_w=624
editor_h=500
# Where a fresh configuration puts the mixer button and the first processor of the first track
# strip on a 1600 x 1000 screen, and the screen rows through that processor (top, height).
mixer_button="1326 72"
first_processor="331 207"
processor_rows="195 25"
# A point outside Ardour's main window and the plug-in's window once moved to the corner: the
# pointer rests there between clicks, so that no hover or tooltip changes a picture.
away="$((screen_w - 10)) $((screen_h - 10))"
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

gui_rig_start() {  # work-prefix
  local tool
  for tool in /usr/bin/ardour /usr/bin/ardour7-lua Xvfb xdotool xwd; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
  done
  mkdir -p "$out"
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap cleanup EXIT
  ardour_lua=$(ardour_lua_launcher "$work") || { echo "cannot make a launcher from /usr/bin/ardour7-lua"; exit 1; }
  xvfb_start "$work/xvfb.log" -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp || exit 1
  pids+=("$xvfb_pid")
  echo "X server on $DISPLAY"
  # Where the pixels start in a dump of the root window, and the bytes of one row.
  local header
  read -r -d '' -a header < <(xwd -root -silent | head -c 100 | od -An -v -tu4 --endian=big)
  xwd_pixels=$((header[0] + header[19] * 12))
  xwd_row=${header[12]}
}

wait_until() {  # seconds command [argument ...]
  local end=$((${EPOCHREALTIME/[.,]/} + $1 * 1000000))
  shift
  until "$@"; do
    [ "${EPOCHREALTIME/[.,]/}" -lt "$end" ] || return 1
    sleep 0.1
  done
}

visible_window() {  # name-pattern -> the id of the first visible window of that name, if any
  local ids
  ids=$(xdotool search --onlyvisible --name "$1" 2>/dev/null)
  [ -n "$ids" ] && echo "${ids%%$'\n'*}"
}

wait_for_window() {  # name-pattern seconds -> window id on stdout
  wait_until "$2" visible_window "$1"
}

picture() {  # window -> a digest of its pixels as the X server holds them
  xwd -silent -id "$1" 2>/dev/null | md5sum | cut -d' ' -f1
}

screen_rows() {  # top height -> a digest of those rows of the screen
  xwd -root -silent | tail -c +$((xwd_pixels + $1 * xwd_row + 1)) | head -c $(($2 * xwd_row)) | md5sum | cut -d' ' -f1
}

holds_still() {  # command [argument ...]: its output is the same twice, 0.3 s apart
  local first
  first=$("$@")
  sleep 0.3
  [ "$("$@")" = "$first" ]
}

differs() {  # digest command [argument ...]: the command's output is no longer that digest
  local old=$1
  shift
  [ "$("$@")" != "$old" ]
}

has_editor_size() {  # window: the editor's width and at least its height
  local geometry
  geometry=$(xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p')
  [ "${geometry%x*}" = "$editor_w" ] && [ "${geometry#*x}" -ge "$editor_h" ] 2>/dev/null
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
    VT_SESSION_DIR=$home/session VT_PLUGIN_TYPE=$fmt timeout 120 "$ardour_lua" \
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

show_mixer() {  # clicks the mixer button until the rows through the first processor change
  local before _
  before=$(screen_rows $processor_rows)
  for _ in 1 2 3; do
    xdotool mousemove $mixer_button click 1 mousemove $away
    wait_until 10 differs "$before" screen_rows $processor_rows && return 0
  done
  return 1
}

open_plugin_window() {  # VST3|LXVST; fails the check and returns 1 when a window does not appear
  local fmt=$1 geometry
  wait_for_window "gui - Ardour" 60 >/dev/null ||
    { fail "$fmt: Ardour's window did not appear"; tail -20 "$work/$fmt-ardour.log"; kill "$ardour"; return 1; }
  # The rows through the first processor hold still once Ardour has drawn its window, and change
  # when the mixer shows; a click Ardour was not yet ready for is made again.
  wait_until 30 holds_still screen_rows $processor_rows ||
    { fail "$fmt: Ardour's window did not settle"; kill "$ardour"; return 1; }
  if ! show_mixer || ! wait_until 10 holds_still screen_rows $processor_rows; then
    fail "$fmt: the mixer did not show"; kill "$ardour"; return 1
  fi
  xdotool mousemove $first_processor click --repeat 2 --delay 80 1 mousemove $away
  win=$(wait_for_window "Vantrel3" 20) || { fail "$fmt: the plug-in window did not open"; kill "$ardour"; return 1; }
  xdotool windowmove --sync "$win" 0 0
  # Ardour gives the window the size of the plug-in's view; the callers check the size read here.
  wait_until 10 has_editor_size "$win"
  wait_until 10 holds_still picture "$win"
  geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  w=${geometry%x*}
  h=${geometry#*x}
}

stop_ardour() {
  kill "$ardour" 2>/dev/null
  wait "$ardour" 2>/dev/null
}
