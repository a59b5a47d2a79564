#!/usr/bin/env bash
# Real-host test of the VST2 module with Ardour 7.3, headless:
#  1. Ardour's VST2 scanner must find "Vantrel3" by "Orvalis" with 2 inputs and 2 outputs.
#  2. A session puts a generated tone (silence, then a full-scale 1 kHz cosine from sample
#     24000) and Vantrel3 on a stereo bus, sets three parameters, rolls the transport, renders
#     offline and saves. The render must show the reported latency (127 samples) as the real
#     delay of the tone and a peak limited to the ceiling set (-3 dBTP).
#  3. A second run reloads the session: every parameter must come back as saved; it then
#     closes the session cleanly.
# Usage: ardour_vst2.sh PATH/TO/Vantrel3.so
# Ardour runs through a launcher without its MIDI name documents (ardour_headless.sh says why).
# A render run that Ardour cuts short once its export has started (death by a signal, a hang ended
# by the time limit, or a clean exit with a render shorter than asked for or unreadable) is
# Ardour's fault, not the plug-in's: it is repeated at most twice, each time with the
# configuration as the scan left it and a fresh session and render folder, and every repeat is
# printed as a "RETRY:" line saying why. When no run gives a whole render the test fails saying
# so, and the render is not judged. Any other crash fails the test.
# No errexit: every check reports and counts its own failure.
set -uo pipefail

module=${1:?usage: ardour_vst2.sh PATH/TO/Vantrel3.so}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=ardour_headless.sh
. "$here/ardour_headless.sh"
lua=/usr/bin/ardour7-lua
scanner=/usr/lib/ardour7/ardour-vst-scanner

readonly kExpectedLatency=127
readonly kToneOnset=24000            # first sample of the tone (ardour_vst2_tone.lua)
readonly kRenderSamples=96000        # 2 s at 48 kHz
# Normalised values set in the first run: Measurement Mode 2 ("RMS IL"), Target Level -16 LUFS
# ((-16 + 72) / 72), TP Ceiling -3 dBTP ((-3 + 24) / 24).
readonly kParams="2=0.5,6=0.777778,7=0.875"
readonly kCeilingGain=0.708761       # -2.99 dB as a gain: the limiter clamps 0.01 dB over -3 dBTP
readonly kPeakTolerance=0.000001     # float rounding of the rendered file
readonly kMinLimitedPeak=0.5         # the limited tone is still there
readonly kParamTolerance=0.00001
readonly kMaxExportRepeats=2
readonly kRunSeconds=120             # time limit of one Ardour run (a few seconds when all is well)

[ -f "$module" ] || { echo "FAIL: module $module not found"; exit 1; }
[ -x "$lua" ] || { echo "FAIL: $lua not installed"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-ardour-vst2.XXXXXX") || exit 1
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# Every run is isolated from the user's Ardour set-up.
export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export LXVST_PATH=$work/lxvst VST_PATH=$work/lxvst VST3_PATH=$work/none
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CONFIG_HOME/ardour7/export" \
  "$LXVST_PATH" "$VST3_PATH" || exit 1
cp "$here/ardour_vst2_tone.lua" "$XDG_CONFIG_HOME/ardour7/scripts/_vantrel3_test_tone.lua" || exit 1
lua=$(ardour_lua_launcher "$work") || { echo "FAIL: cannot make a launcher from /usr/bin/ardour7-lua"; exit 1; }

# Offline renders as 32-bit float WAV at the session rate, no dither, no normalising.
cat >"$XDG_CONFIG_HOME/ardour7/export/vantrel3-float.format" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Vantrel3 float WAV" id="3f1c9b2e-5a47-4d6e-8b0a-2c9e7d4f6a10" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
EOF
cat >"$XDG_CONFIG_HOME/ardour7/export/vantrel3-float.preset" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="6c0f7a4e-1d2b-4a5e-9c8d-7b3f2e1a0d11" name="Vantrel3 float WAV">
  <ExportFormat id="3f1c9b2e-5a47-4d6e-8b0a-2c9e7d4f6a10"/>
  <ExportFilename>
    <Folder relative="0" path=""/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

# A headless session never scans: scan the exact path it will find, with the module's mtime
# strictly older (in whole seconds) than the cache file, or the session skips the plug-in.
cp "$module" "$LXVST_PATH/Vantrel3.so" || exit 1
touch -d '-10 seconds' "$LXVST_PATH/Vantrel3.so" || exit 1

failures=0
check() {  # check DESCRIPTION CONDITION-EXIT-STATUS
  if [ "$2" -eq 0 ]; then echo "ok:   $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

echo "=== ardour-vst-scanner"
scan=$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f -v "$LXVST_PATH/Vantrel3.so" 2>&1) || true
echo "$scan"
grep -q "Found Plugin: .* Vantrel3" <<<"$scan"; check "scanner found Vantrel3" $?
info=$(grep -o '<VST2Info [^>]*>' <<<"$scan" || true)
for attribute in 'name="Vantrel3"' 'creator="Orvalis"' 'n_inputs="2"' 'n_outputs="2"'; do
  grep -qF "$attribute" <<<"$info"; check "scanner reports $attribute" $?
done
[ "$failures" -eq 0 ] || { echo "FAIL: the scanner did not accept the module; no session run"; exit 1; }

echo "=== session run 1: insert, set parameters, roll, render, save"
# Every run starts from the configuration as the scan left it, in a folder of its own.
cp -a "$XDG_CONFIG_HOME" "$work/config.scanned" || exit 1
attempt=0
while :; do
  attempt=$((attempt + 1))
  run=$work/run$attempt
  rm -rf "$XDG_CONFIG_HOME" && cp -a "$work/config.scanned" "$XDG_CONFIG_HOME" && mkdir -p "$run" || exit 1
  started=$SECONDS
  status=0
  render=$(cd "$run" && VANTREL_DIR=$run VANTREL_PARAMS=$kParams VANTREL_RENDER_SAMPLES=$kRenderSamples \
    timeout $kRunSeconds "$lua" "$here/ardour_vst2_render.lua" 2>&1) || status=$?
  echo "$render" | grep -v '^\[' || true
  # "wav frames F channels C rate R onset N peak P"
  wav=$(ls "$run"/render/*.wav 2>/dev/null | head -n 1 || true)
  stats=
  [ -z "$wav" ] || stats=$(render_stats "$lua" "$wav")
  frames=$(awk '{print $3}' <<<"$stats")
  frames=${frames:-0}
  echo "run $attempt: status $status after $((SECONDS - started)) s, render of $frames frames"
  # Ardour is to blame once its export has started: it died, hung, or left a render cut short.
  why=
  if grep -q '^export-started' <<<"$render"; then
    where="inside its export"
    grep -q '^export-finished' <<<"$render" && where="after its export"
    if [ "$status" -gt 128 ]; then
      why="Ardour died (status $status) $where (known Ardour 7.3 fault)"
    elif [ "$status" -eq 124 ]; then
      why="Ardour hung $where (stopped after $kRunSeconds s)"
    elif [ "$status" -eq 0 ] && [ "$frames" -lt "$kRenderSamples" ]; then
      why="Ardour exited normally with a render of $frames frames (${wav:-no file})"
    fi
  elif [ "$status" -gt 128 ]; then
    echo "Ardour died (status $status) before its export: not repeated"
  fi
  [ -n "$why" ] || break
  if [ "$attempt" -gt "$kMaxExportRepeats" ]; then
    echo "$why, and so in every one of $attempt runs"
    break
  fi
  echo "RETRY: $why; repeating the run from a fresh session and render folder" \
    "($attempt of at most $kMaxExportRepeats repeats)"
done
check "render run exited normally (status $status)" "$status"
grep -q '^export-finished' <<<"$render"; check "render finished" $?

latency=$(awk '/^latency /{print $2}' <<<"$render")
echo "reported latency: ${latency:-none}"
[ "${latency:-x}" = "$kExpectedLatency" ]; check "Ardour reports latency $kExpectedLatency" $?

if [ -n "$why" ]; then
  check "Ardour gave a whole render in one of $attempt runs (the render is not judged)" 1
elif [ -n "$stats" ]; then
  echo "render: $stats"
  onset=$(awk '{print $9}' <<<"$stats")
  peak=$(awk '{print $11}' <<<"$stats")
  delay=$(( ${onset:--1} - kToneOnset ))
  echo "tone onset at $onset: delay $delay samples"
  [ "$frames" -ge "$kRenderSamples" ]; check "render has $frames frames of $kRenderSamples" $?
  [ "$delay" = "${latency:-x}" ]; check "render delay equals the reported latency" $?
  awk -v p="${peak:-9}" -v c=$kCeilingGain -v t=$kPeakTolerance -v m=$kMinLimitedPeak \
    'BEGIN{exit !(p <= c + t && p >= m)}'
  check "render peak ${peak:-none} limited to the -3 dBTP ceiling (clamp $kCeilingGain) from a 0 dBFS tone" $?
else
  check "render produced a readable WAV file" 1
fi

echo "=== session run 2: reload, compare parameters, close"
status=0
reload=$(cd "$run" && VANTREL_DIR=$run timeout $kRunSeconds "$lua" "$here/ardour_vst2_reload.lua" 2>&1) || status=$?
echo "$reload" | grep -v '^\[' || true
check "reload run exited normally (status $status)" "$status"
grep -q '^closed' <<<"$reload"; check "reloaded session closed" $?

saved=$(grep '^param ' <<<"$render" | awk '{print $2, $3}')
restored=$(grep '^param ' <<<"$reload" | awk '{print $2, $3}')
[ -n "$saved" ] && [ "$(wc -l <<<"$saved")" = "$(wc -l <<<"$restored")" ]
check "reload shows the same $(wc -l <<<"$saved") parameters" $?
awk -v tol=$kParamTolerance 'NR == FNR { want[$1] = $2; next }
  { if (!($1 in want) || (($2 - want[$1]) > tol || (want[$1] - $2) > tol)) { print "  parameter " $1 ": saved " want[$1] ", restored " $2; bad = 1 } }
  END { exit bad }' <(echo "$saved") <(echo "$restored")
check "every parameter restored after save and reload" $?
for pair in ${kParams//,/ }; do
  index=${pair%%=*} value=${pair#*=}
  awk -v i="$index" -v v="$value" -v tol=0.0001 '$1 == i { found = 1; d = $2 - v; if (d > tol || -d > tol) bad = 1 }
    END { exit !(found && !bad) }' <(echo "$restored")
  check "parameter $index restored as set ($value)" $?
done

if [ "$failures" -ne 0 ]; then echo "=== $failures check(s) failed"; exit 1; fi
echo "=== all real-host checks passed"
