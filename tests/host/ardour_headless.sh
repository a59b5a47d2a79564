# What the headless Ardour rigs share (ardour_vst2.sh, ardour_vst3.sh and the session maker of
# ardour_gui_common.sh). Sourced; defines functions only.
#
# Ardour 7.3's export corrupts its heap now and then: the process dies in its export (an invalid
# free when the export graph is reset and its file writer closed), after it (in malloc, or in
# AudioEngine::stop), or lives on with a damaged heap. It happens far more often while Ardour still
# reads its 454 MIDI name documents (/usr/share/ardour7/patchfiles, 23 MB of XML) on a thread of
# their own, which on a busy machine runs from start-up well into the export: in most of the cores
# that thread is still reading, and glibc's checking allocator once stopped it at an invalid free in
# its xmlFreeDoc. None of our sessions uses MIDI names, so they run with a launcher whose data
# folder holds everything of Ardour's but those documents; the rarer deaths that remain are what
# the rigs' repeats are for.
#
#   ardour_lua_launcher folder   writes Debian's ardour7-lua launcher into folder with that data
#                                folder beside it and prints its path; returns 1 when the launcher
#                                is missing or no longer has the shape this expects
#   render_stats launcher wav    reads a 32-bit float WAV with ardour_vst2_wav.lua and prints its
#                                "wav frames F channels C rate R onset N peak P" line, or nothing
#                                when the file cannot be read
# shellcheck shell=bash

ardour_lua_launcher() {  # folder
  local folder=$1 data=$1/ardour-data entry
  [ -r /usr/bin/ardour7-lua ] && [ -d /usr/share/ardour7 ] || return 1
  mkdir -p "$data" || return 1
  for entry in /usr/share/ardour7/*; do
    [ "${entry##*/}" = patchfiles ] || ln -sfn "$entry" "$data/" || return 1
  done
  sed "s|^export ARDOUR_DATA_PATH=.*|export ARDOUR_DATA_PATH=$data|" /usr/bin/ardour7-lua >"$folder/ardour7-lua" || return 1
  grep -qx "export ARDOUR_DATA_PATH=$data" "$folder/ardour7-lua" || return 1
  chmod +x "$folder/ardour7-lua" && echo "$folder/ardour7-lua"
}

render_stats() {  # launcher wav
  local here_of_helpers
  here_of_helpers=$(dirname "${BASH_SOURCE[0]}")
  VANTREL_WAV=$2 "$1" "$here_of_helpers/ardour_vst2_wav.lua" 2>/dev/null | grep -m1 '^wav frames '
}
