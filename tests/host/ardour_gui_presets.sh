#!/usr/bin/env bash
# Preset files in Ardour 7's GUI on a virtual X server, for the VST3 and the VST2 deliverable:
#  1. a session with the plug-in on a stereo track, set to Dialog, -25.2 and 0.0 through Ardour, is
#     made headless (ardour_gui_presets_session.lua), with $XDG_DATA_HOME naming a folder that does
#     not exist yet;
#  2. Ardour's GUI opens it with a stand-in "zenity" first on PATH: it answers each file dialog
#     with the path written in a file beforehand (printed with its line end, as zenity does) and
#     writes each message box's text to a log. The folder named by $XDG_DATA_HOME is made once
#     Ardour runs;
#  3. through the editor's preset menu (xdotool clicks): "Save as default"; "Load preset ..." of a
#     user preset (Dialog, -25.2, 0.0); of a file whose name holds a line end (RMS IL, -16, -2);
#     of a file that does not exist; the preset bar's "next" twice;
#  4. the session is saved after the second load, after the refused one and after "next": Ardour's
#     own values of the three parameters and the plug-in's state must both hold the loaded values,
#     then the defaults, then EBU IL -20 -1; the message log must say why the file was refused.
# Screenshots after each step stay in the output folder.
# Usage: ardour_gui_presets.sh Vantrel3.vst3 Vantrel3.so output-folder
# shellcheck disable=SC2034,SC2086  # $w is set for the editor check's use; points are "x y" words
set -uo pipefail

bundle=${1:?usage: ardour_gui_presets.sh Vantrel3.vst3 Vantrel3.so output-folder}
vst2=${2:?missing the VST2 module}
out=${3:?missing the output folder}
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
# shellcheck source=ardour_gui_common.sh
. "$here/ardour_gui_common.sh"
# Editor points of the preset bar and of the preset menu's items (the menu opens below the bar).
bar="300 20"
item_load="300 70"
item_save_default="300 137"
next="460 19"

gui_rig_start vantrel3-presets
out=$(cd "$out" && pwd)

# The stand-in dialog program.
stand=$work/bin
mkdir -p "$stand"
cat >"$stand/zenity" <<'SH'
#!/bin/sh
case " $* " in
  *" --file-selection "*) cat "$VT_DIALOG_ANSWER"; exit 0 ;;
  *" --info "*)
    for a in "$@"; do case "$a" in --text=*) printf '%s\n' "${a#--text=}" >>"$VT_MESSAGES" ;; esac; done
    exit 0 ;;
esac
exit 1
SH
chmod +x "$stand/zenity"

# A preset file of the plug-in with the three carried values.
preset_file() {  # path mode target ceiling
  cat >"$1" <<XML
<?xml version="1.0" ?>
<PresetXMLTree>
    <PluginVendor>Orvalis</PluginVendor>
    <PluginName>Vantrel3</PluginName>
    <PluginVersion>v3.0.23</PluginVersion>
    <Preset name="$(basename "$1" .qxs)">
        <Parameter>
            <Param name="Measurement Mode" val="$2" />
            <Param name="Target Level" val="$3" />
            <Param name="TP Ceiling" val="$4" />
        </Parameter>
    </Preset>
</PresetXMLTree>
XML
}

run_format() {  # VST3|LXVST
  local fmt=$1 home=$work/$1
  local data=$home/data-later answer=$home/answer messages=$home/messages
  seed_home "$home"
  mkdir -p "$home/files"
  make_session "$fmt" "$home" "$data" "$here/ardour_gui_presets_session.lua" || return
  [ ! -e "$data" ] || { fail "$fmt: $data was made"; return; }

  local ardour win w h top
  start_ardour "$fmt" "$home" "$data" PATH="$stand:$PATH" VT_DIALOG_ANSWER="$answer" VT_MESSAGES="$messages"
  open_plugin_window "$fmt" || return
  top=$((h - editor_h))
  [ "$fmt" = VST3 ] || top=$ardour_bar_h
  click() {  # editor x y; the pointer then rests away from the editor
    xdotool mousemove "$1" $(($2 + top)) click 1 mousemove $away
  }
  # Opens the preset menu and clicks an item, then waits for what the item does (a command that
  # succeeds once it is done) and for the editor to hold still. $closed and $opened are the
  # editor's pictures before the menu opened and while it was open.
  local closed opened
  menu_item() {  # "x y" of the item, command [argument ...]
    local item=$1
    shift
    closed=$(picture "$win")
    click $bar
    wait_until 10 differs "$closed" picture "$win" && wait_until 10 holds_still picture "$win" ||
      echo "$fmt: the preset menu did not show within 10 s"
    opened=$(picture "$win")
    click $item
    wait_until 10 "$@" && wait_until 10 holds_still picture "$win" ||
      echo "$fmt: the editor did not show the item's work within 10 s"
  }
  # A new picture: neither the editor before the menu opened nor the open menu.
  editor_changed() { local now; now=$(picture "$win"); [ "$now" != "$closed" ] && [ "$now" != "$opened" ]; }
  shot() { xwd -root -silent >"$work/shot.xwd"; "$tools/xwd-to-png" "$work/shot.xwd" "$out/$fmt-$1.png"; }
  session_stamp() { stat -c %i.%Y.%s "$home/session/gui.ardour"; }
  save_session() {  # Ctrl+S in Ardour's main window; waits for the file to change
    local before
    before=$(session_stamp)
    xdotool windowfocus "$(wait_for_window "gui - Ardour" 5)" 2>/dev/null
    xdotool mousemove 700 500 key ctrl+s
    wait_until 10 differs "$before" session_stamp || fail "$fmt: the session was not saved"
  }

  # The session's settings reached the plug-in.
  cp "$home/session/gui.ardour" "$out/$fmt-gui-start.ardour"
  python3 "$here/ardour_session_params.py" "$home/session/gui.ardour" "$fmt" 4 -25.2 0 ||
    fail "$fmt: the session does not start with Dialog, -25.2 and 0.0"

  # The data home exists only now: "Save as default" makes the folders and writes the file.
  mkdir -p "$data"
  local folder=$data/Vantrel3
  default_written() { [ -f "$folder/$fmt/default.qxs" ] || [ -f "$folder/VST2/default.qxs" ]; }
  menu_item "$item_save_default" default_written
  default_written ||
    fail "$fmt: Save as default wrote no file ($(ls -R "$data" 2>&1 | tr '\n' ' '))"

  preset_file "$home/files/User.qxs" 4 -25.2 0.0
  printf '%s\n' "$home/files/User.qxs" >"$answer"
  menu_item "$item_load" editor_changed
  shot user-loaded
  local lined="$home/files/first line
second line.qxs"
  preset_file "$lined" 2 -16 -2
  printf '%s\n' "$lined" >"$answer"
  menu_item "$item_load" editor_changed
  shot line-end-name-loaded
  [ ! -s "$messages" ] || fail "$fmt: a message came with the good files: $(cat "$messages")"
  save_session
  python3 "$here/ardour_session_params.py" "$home/session/gui.ardour" "$fmt" 2 -16 -2 ||
    fail "$fmt: the session saved after loading the file with a line end in its name disagrees"

  printf '%s\n' "$home/files/missing.qxs" >"$answer"
  refusal_told() { grep -q "Cannot load the preset from $home/files/missing.qxs: it does not exist" "$messages"; }
  menu_item "$item_load" refusal_told
  shot refused
  refusal_told ||
    fail "$fmt: no message for the refused file ($(cat "$messages" 2>/dev/null))"
  echo "$fmt messages:"; cat "$messages" 2>/dev/null

  # Ardour's values and the plug-in's state in the saved session: the defaults.
  save_session
  cp "$home/session/gui.ardour" "$out/$fmt-gui.ardour"
  python3 "$here/ardour_session_params.py" "$home/session/gui.ardour" "$fmt" 0 -23 -1 ||
    fail "$fmt: the session saved after the refused load disagrees"

  # The preset bar's "next", twice: factory preset 2, which Ardour saves as well.
  click $next
  click $next
  shot next-twice
  save_session
  python3 "$here/ardour_session_params.py" "$home/session/gui.ardour" "$fmt" 0 -20 -1 ||
    fail "$fmt: the session saved after stepping to EBU IL -20LUFS -1TP disagrees"
  stop_ardour
}

run_format VST3
run_format LXVST
[ "$failures" -eq 0 ] && echo "PASS" || echo "FAILED: $failures"
[ "$failures" -eq 0 ]
