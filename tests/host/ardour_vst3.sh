#!/usr/bin/env bash
# Real-host test of the VST3 deliverable with Ardour 7 (Debian's ardour):
#  1. ardour-vst3-scanner must find "Vantrel3" by "Orvalis", "Fx|Mastering", version 3.0.23,
#     2 inputs and 2 outputs;
#  2. a headless ardour7-lua session puts the plug-in on a stereo route fed by a generated
#     programme, renders it with the transport rolling and reports the latency with the limiter
#     on (127) and off (0); the render must be delayed by exactly the reported latency and stay
#     under the -1 dBTP ceiling;
#  3. the saved session, loaded again, must give back every parameter with the plug-in active.
# Ardour runs through a launcher without its MIDI name documents (ardour_headless.sh says why).
# A create run that Ardour cuts short once its export has started (death by a signal, a hang
# ended by the time limit, or a clean exit with a render shorter than asked for or unreadable) is
# Ardour's fault, not the plug-in's: it is repeated at most twice, each time with the
# configuration as the scan left it and a fresh session and export folder, and every repeat is
# printed as a "RETRY:" line saying why. When no run gives a whole render the test fails saying
# so, and the render is not judged. A crash before the export fails the test.
# Usage: ardour_vst3.sh path/to/Vantrel3.vst3
set -uo pipefail

bundle=${1:?usage: ardour_vst3.sh path/to/Vantrel3.vst3}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=ardour_headless.sh
. "$here/ardour_headless.sh"
scanner=/usr/lib/ardour7/ardour-vst3-scanner
lua=/usr/bin/ardour7-lua
onset_sample=24000        # where the test programme's tone starts (ardour_vst3_programme.lua)
expected_latency=127      # the limiter's look-ahead and detector delay
ceiling_linear=0.891251   # -1 dBTP, the default ceiling
export_samples=240000     # 5 s at 48 kHz
export_preset_id=6a1c3e0e-5f1b-4d8e-9c51-2f6f0f3a7b01
float_wav_format_id=20b4ab09-6452-4cb3-bd66-b921cdbd2942   # Ardour's "BWAV 32float Export"
max_export_repeats=2
run_seconds=120           # time limit of one Ardour run (about 15 s when all is well)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

if [ ! -x "$lua" ] || [ ! -x "$scanner" ]; then
  echo "ardour7 is not installed"; exit 1
fi
if [ ! -f "$bundle/Contents/x86_64-linux/Vantrel3.so" ]; then
  echo "no module in $bundle"; exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel3-ardour.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config VST3_PATH=$work/vst3
mkdir -p "$work/vst3" "$work/config/ardour7/export" "$work/config/ardour7/scripts"
lua=$(ardour_lua_launcher "$work") || { echo "cannot make a launcher from /usr/bin/ardour7-lua"; exit 1; }
cp -r "$bundle" "$work/vst3/"
module=$work/vst3/Vantrel3.vst3/Contents/x86_64-linux/Vantrel3.so
# The session skips a module that is not strictly older, in whole seconds, than its cache entry.
touch -d '-60 seconds' "$module"
cp "$here/ardour_vst3_programme.lua" "$work/config/ardour7/scripts/"
cat > "$work/config/ardour7/export/vantrel3-float.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$export_preset_id" name="Vantrel3 float WAV">
  <ExportFormat id="$float_wav_format_id"/>
  <ExportFilename>
    <Folder relative="0" path="$work/export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML

# --- 1. The scanner ---------------------------------------------------------------------------
echo "=== ardour-vst3-scanner ==="
scan=$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f -v "$work/vst3/Vantrel3.vst3" 2>&1)
scan_rc=$?
echo "$scan"
[ $scan_rc -eq 0 ] || fail "scanner exit code $scan_rc"
grep -q 'Found Plugin: Vantrel3' <<<"$scan" && pass "scanner found Vantrel3" || fail "scanner did not find Vantrel3"
info=$(grep -o '<VST3Info [^>]*>' <<<"$scan" | head -1)
for attr in 'name="Vantrel3"' 'vendor="Orvalis"' 'category="Fx|Mastering"' 'version="3.0.23"' \
            'n_inputs="2"' 'n_outputs="2"'; do
  grep -qF "$attr" <<<"$info" && pass "scanner: $attr" || fail "scanner: expected $attr"
done
# The cache entry must be newer than the module for the session to use it.
find "$work/cache" -name '*.v3i' -exec touch {} +

# --- 2. Create, render, save -------------------------------------------------------------------
# Every run starts from the configuration as the scan left it.
cp -a "$XDG_CONFIG_HOME" "$work/config.scanned"
run_session() {  # mode run-folder log
  rm -rf "$XDG_CONFIG_HOME" && cp -a "$work/config.scanned" "$XDG_CONFIG_HOME"
  VT_MODE=$1 VT_SESSION_DIR=$2/session VT_EXPORT_DIR=$2/export VT_EXPORT_PRESET=$export_preset_id \
    VT_EXPORT_SAMPLES=$export_samples timeout $run_seconds "$lua" "$here/ardour_vst3_session.lua" >"$3" 2>&1
}
value() { grep -m1 "^RESULT $1 " "$2" | awk '{print $3}'; }

echo "=== session: create, render, save ==="
attempt=0
while :; do
  attempt=$((attempt + 1))
  run=$work/run$attempt
  mkdir -p "$run/export"
  started=$SECONDS
  run_session create "$run" "$run/create.log"
  rc=$?
  cat "$run/create.log"
  # Frame count, first frame with a sample above -120 dBFS and the largest absolute sample, over
  # both channels ("wav frames F channels C rate R onset N peak P").
  render=$(ls "$run/export"/*.wav 2>/dev/null | head -1)
  stats=
  [ -z "$render" ] || stats=$(render_stats "$lua" "$render")
  read -r frames first peak < <(awk '{ print $3, $9, $11 }' <<<"$stats")
  frames=${frames:-0} first=${first:--1} peak=${peak:-0}
  echo "run $attempt: exit $rc after $((SECONDS - started)) s, render of $frames frames"
  # Ardour is to blame once its export has started: it died, hung, or left a render cut short.
  why=
  if grep -q '^export-started' "$run/create.log"; then
    where="inside its export"
    grep -q '^export-finished' "$run/create.log" && where="after its export"
    if [ $rc -gt 128 ]; then
      why="Ardour died $where (exit $rc)"
    elif [ $rc -eq 124 ]; then
      why="Ardour hung $where (stopped after $run_seconds s)"
    elif [ $rc -eq 0 ] && [ "$frames" -lt "$export_samples" ]; then
      why="Ardour exited normally with a render of $frames frames (${render:-no file})"
    fi
  elif [ $rc -gt 128 ]; then
    echo "Ardour died before its export (exit $rc): not repeated"
  fi
  [ -n "$why" ] || break
  if [ $attempt -gt $max_export_repeats ]; then
    echo "$why, and so in every one of $attempt runs"
    break
  fi
  echo "RETRY: $why; repeating the run from a fresh session and export folder" \
       "($attempt of at most $max_export_repeats repeats)"
done
[ $rc -eq 0 ] || fail "create run exit code $rc"
latency_on=$(value latency_limiter_on "$run/create.log")
latency_off=$(value latency_limiter_off "$run/create.log")
echo "figures: inputs=$(value inputs "$run/create.log") outputs=$(value outputs "$run/create.log")" \
     "latency(limiter on)=$latency_on latency(limiter off)=$latency_off"
[ "$(value inputs "$run/create.log")" = 2 ] && [ "$(value outputs "$run/create.log")" = 2 ] \
  && pass "2 in, 2 out on the stereo route" || fail "the plug-in is not 2 in, 2 out"
[ "$latency_on" = "$expected_latency" ] && pass "latency $expected_latency with the limiter on" \
  || fail "latency with the limiter on: ${latency_on:-none}, expected $expected_latency"
[ "$latency_off" = 0 ] && pass "latency 0 with the limiter off" || fail "latency with the limiter off: ${latency_off:-none}, expected 0"

if [ -n "$why" ]; then
  fail "Ardour gave no whole render in $attempt runs: the render is not judged"
elif [ -z "$render" ]; then
  fail "no render"
else
  echo "figures: render frames=$frames first non-silent frame=$first (tone starts at $onset_sample) peak=$peak"
  [ "$frames" -ge "$export_samples" ] && pass "rendered $frames frames" || fail "render has $frames frames"
  [ "$first" = $((onset_sample + expected_latency)) ] && pass "render delayed by $expected_latency samples" \
    || fail "render starts at frame $first, expected $((onset_sample + expected_latency))"
  awk -v p="$peak" -v c="$ceiling_linear" 'BEGIN { exit !(p > 0 && p <= c + 1e-4) }' \
    && pass "render peak $peak under the ceiling $ceiling_linear" || fail "render peak $peak, ceiling $ceiling_linear"
fi

# --- 3. Reload ----------------------------------------------------------------------------------
echo "=== session: reload ==="
run_session reload "$run" "$work/reload.log"
rc=$?
cat "$work/reload.log"
[ $rc -eq 0 ] || fail "reload run exit code $rc"
[ "$(value active "$work/reload.log")" = 1 ] && pass "plug-in active (not bypassed) after reload" \
  || fail "plug-in not active after reload"
saved=$(grep '^PARAM saved ' "$run/create.log" | sed 's/^PARAM saved //')
loaded=$(grep '^PARAM loaded ' "$work/reload.log" | sed 's/^PARAM loaded //')
if [ -z "$saved" ]; then
  fail "no saved parameters"
elif [ "$saved" = "$loaded" ]; then
  pass "every parameter restored ($(wc -l <<<"$saved") controls)"
else
  fail "parameters differ after reload"; diff <(echo "$saved") <(echo "$loaded")
fi

echo
if [ $failures -eq 0 ]; then echo "ardour_vst3: all checks passed"; exit 0; fi
echo "ardour_vst3: $failures check(s) failed"; exit 1
