#!/usr/bin/env bash
# Runs the VST 3 SDK's validator (test equipment kept outside the project) on the built bundle and
# checks what it reports:
#  - its exit status is 0 and its totals show tests passed and none failed;
#  - no Info line says that an all-zero output block came without its silence flags;
#  - no Info line shows a second audio bus in either direction: the component declares one per
#    direction, and a list that grows across the validator's terminate/initialize cycles shows
#    up there first;
#  - mono in/mono out and stereo in/stereo out are accepted wherever the validator asks for them.
# Usage: vst3_validator.sh VALIDATOR BUNDLE [validator options...]
# Exits with 77 (the test's skip code) when VALIDATOR is not an executable file.
set -uo pipefail

validator=${1:?usage: vst3_validator.sh VALIDATOR BUNDLE [options...]}
bundle=${2:?usage: vst3_validator.sh VALIDATOR BUNDLE [options...]}
shift 2
readonly kSkip=77

if [ ! -x "$validator" ]; then
  echo "SKIP: no VST 3 validator at $validator (configure with -DVANTREL_VST3_VALIDATOR=path to use one)"
  exit $kSkip
fi
[ -d "$bundle" ] || { echo "FAIL: no bundle at $bundle"; exit 1; }

# The plug-in keeps its data folder under HOME: keep the user's own out of the run.
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel3-validator.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

echo "=== $validator $* $bundle"
"$validator" "$@" "$bundle" >"$work/out.log" 2>&1
rc=$?
cat "$work/out.log"
echo "==="

failures=0
check() {  # check DESCRIPTION STATUS
  if [ "$2" -eq 0 ]; then echo "ok:   $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

[ "$rc" -eq 0 ]; check "validator exit status $rc" $?

totals=$(grep -E 'Result: [0-9]+ tests passed, [0-9]+ tests failed' "$work/out.log" | tail -n 1)
passed=$(sed -E 's/.*Result: ([0-9]+) tests passed.*/\1/' <<<"$totals")
failed=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$totals")
echo "totals: ${passed:-none} passed, ${failed:-none} failed"
[ -n "$totals" ] && [ "$passed" -gt 0 ] && [ "$failed" -eq 0 ]
check "every test passed (${passed:-?} passed, ${failed:-?} failed)" $?

! grep -q 'output is silent but silenceFlags not set' "$work/out.log"
check "silent output blocks carry their silence flags" $?

extra=$(grep -E '(Input|Output) Audio Bus( Arrangement)? \(([1-9]|[0-9]{2,})\)' "$work/out.log" | sort -u)
seen=$(head -n 2 <<<"$extra" | tr -s ' \n' ' ')
[ -z "$extra" ]
check "one audio bus per direction throughout${extra:+ (seen: $seen...)}" $?

# The two layouts the plug-in supports must be taken as asked, whatever came before them.
for layout in 'In: Mono: 1 Channels, Out: Mono: 1 Channels' 'In: Stereo: 2 Channels, Out: Stereo: 2 Channels'; do
  refused=$(awk -v head="[$layout]" '$0 == head { inside = 1; next } /^\[/ { inside = 0 }
    inside && /not supported/ { n++ } END { print n + 0 }' "$work/out.log")
  grep -qF "[$layout]" "$work/out.log" && [ "$refused" -eq 0 ]
  check "${layout} accepted ($refused refusal(s))" $?
done

if [ "$failures" -ne 0 ]; then echo "vst3_validator: $failures check(s) failed"; exit 1; fi
echo "vst3_validator: all checks passed"
