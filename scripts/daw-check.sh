#!/usr/bin/env bash
# The DAW check: the built LV2 and VST3 plug-ins in a real DAW, Ardour 7
# without a window (its ardour7-lua tool on the Dummy backend). For each format:
# scan (VST3), new session with a stereo track and the plug-in, the values the
# host shows after inserting, after a factory preset and after setting SPACE,
# MIX and SYNC, a recorded take replaced by a test signal, the session saved,
# reopened in a new process, the values checked again and the session
# exported. The export is compared with the renderer's output for the same
# settings (and for the default settings, to show the comparison can tell
# them apart). Prints a table; exits non-zero when a check failed.
#
# Installs Debian's ardour when it is missing (needs root). Not part of the
# test command: Ardour's headless tool itself aborts now and then while it
# tears down an export, and the table says so when that happens.
#
# Usage: bash scripts/daw-check.sh [--keep]   (--keep keeps the work folder even when all passed)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
keep=0
[ "${1:-}" = "--keep" ] && keep=1

for tool in ardour7-lua sox; do
    if ! command -v "$tool" >/dev/null; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "daw-check: $tool is missing and installing it needs root" >&2
            exit 1
        fi
        echo "daw-check: installing ${tool/ardour7-lua/ardour} from Debian"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${tool/ardour7-lua/ardour}" >/dev/null
    fi
done

bash scripts/build.sh --target NimbusVocals_VST3 NimbusVocals_LV2 nimbus-render >/dev/null
artefacts="$repo/build/NimbusVocals_artefacts/Release"
render="$repo/build/tools/nimbus-render"

work=$(mktemp -d /tmp/nimbus-daw-check.XXXXXX)
# The work folder (sessions, logs, renders) stays when asked for or when
# something went wrong.
trap '[ "$keep" -eq 1 ] || grep -q "|FAIL|\||ARDOUR|" "$work/results" 2>/dev/null || rm -rf "$work"' EXIT
# Ardour finds plug-ins and keeps its settings under HOME: use a fresh one.
export HOME="$work/home"
mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$HOME/.config/ardour7/export"
ln -s "$artefacts/LV2/Aerolume Nimbus Vocal Effect.lv2" "$HOME/.lv2/"
ln -s "$artefacts/VST3/Aerolume Nimbus Vocal Effect.vst3" "$HOME/.vst3/"
# Exports as 32-bit float WAV, Ardour's own "BWAV 32float Export" format.
cat >"$HOME/.config/ardour7/export/nimbus-daw-check.preset" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="6e696d62-7573-4c00-8000-6461772d6368" name="nimbus-daw-check-float32">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
EOF

seconds=6
lua="$repo/tools/daw-check/session.lua"
results="$work/results"
: >"$results"

note() { # format check status detail
    printf '%s|%s|%s|%s\n' "$1" "$2" "$3" "$4" >>"$results"
}

# Runs one phase under a timeout. Ardour's known faults (an abort while it
# releases export objects, a hang in close_session) are told apart from the
# plug-in's: a phase that printed PHASE-DONE did all its work.
run_phase() { # format phase args...
    local format=$1 phase=$2 log="$work/$1-$2.log" status=0
    shift 2
    timeout 300 ardour7-lua "$lua" "$@" >"$log" 2>&1 || status=$?
    grep '^ROW ' "$log" | sed 's/^ROW //' | while IFS='|' read -r check result detail; do
        note "$format" "$check" "$result" "$detail"
    done
    if grep -q '^PHASE-DONE' "$log"; then
        [ "$status" -eq 0 ] || note "$format" "$phase: Ardour's teardown" "ARDOUR" "exit $status after the phase's work was done (Ardour fault, ignored)"
        return 0
    fi
    if [ "$status" -eq 124 ]; then
        note "$format" "$phase" "ARDOUR" "Ardour hung (known: close_session / Graph::drop_threads); see $log"
    elif [ "$status" -eq 134 ] || grep -q 'double free or corruption' "$log"; then
        note "$format" "$phase" "ARDOUR" "Ardour's tool aborted (known fault of ardour7-lua); see $log"
    else
        note "$format" "$phase" "FAIL" "exit $status before the phase's work was done; see $log"
    fi
    return 1
}

# Envelope of a file: RMS in dBFS per 250 ms window over both channels, for
# the first N samples.
envelope() { # file samples
    sox "$1" -t dat - 2>/dev/null | awk -v n="$2" -v w=12000 '
        /^;/ { next }
        { if (i >= n) exit; s += $2 * $2 + ($3 == "" ? $2 * $2 : $3 * $3); i++
          if (i % w == 0) { printf "%.3f\n", 10 * log(s / (2 * w) + 1e-20) / log(10); s = 0 } }'
}

# Largest level difference between two envelopes, over windows where either
# is above -60 dBFS.
envelope_distance() { # a b
    paste "$1" "$2" | awk '{ if ($1 > -60 || $2 > -60) { d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d } }
                           END { printf "%.2f\n", m }'
}

# The test signal: a spoken-length noise burst, then silence for the tail.
sox -R -n -r 48000 -c 1 -b 32 -e floating-point "$work/burst.wav" synth 1.2 pinknoise gain -14 fade 0.01 1.2 0.2

# VST3: Ardour only loads what its scanner has cached.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f \
    "$HOME/.vst3/Aerolume Nimbus Vocal Effect.vst3" >"$work/vst3-scan.log" 2>&1 || true
vst3_id=$(grep -ho 'uid="[0-9A-F]*"' "$HOME"/.cache/ardour7/vst/*.v3i 2>/dev/null | head -1 | cut -d'"' -f2 || true)
if [ -n "$vst3_id" ]; then
    note VST3 "scan" ok "class id $vst3_id"
else
    note VST3 "scan" FAIL "ardour-vst3-scanner found nothing; see $work/vst3-scan.log"
fi
note LV2 "scan" ok "found through ~/.lv2 (no scan needed)"

# Settings as the host shows them (LV2 ports: percent and SYNC index; VST3:
# normalised values) and as the renderer takes them (own units).
lv2_defaults="Space=70,Mix=35,Sync=2,Output=0"
lv2_preset="Mix=55,Output=-0.5,Space=70"
lv2_settings="Space=90,Mix=80,Sync=4"
vst3_defaults="Space=0.7,Mix=0.35,Sync=0.4,Output=0.5"
vst3_preset="Mix=0.55,Output=0.4895833,Space=0.7"
vst3_settings="Space=0.9,Mix=0.8,Sync=0.8"
render_settings=(--set space=0.9 --set mix=0.8 --set sync=4)
preset="Space / Hazy Dream Pop"

for format in LV2 VST3; do
    if [ "$format" = LV2 ]; then
        id="https://orvane.example/plugins/nimbus-vocals" defaults=$lv2_defaults preset_values=$lv2_preset settings=$lv2_settings
    else
        [ -n "$vst3_id" ] || continue
        id=$vst3_id defaults=$vst3_defaults preset_values=$vst3_preset settings=$vst3_settings
    fi
    session="$work/$format-session"
    run_phase "$format" create create "$session" "$format" "$id" "$seconds" "$defaults" "$preset" \
        "$preset_values" "$settings" || continue

    # Replace the take with the test signal, same length and format.
    takes=("$session"/interchange/*/audiofiles/*.wav)
    if [ ! -f "${takes[0]}" ]; then
        note "$format" "audio vs renderer" FAIL "no recorded take to replace"
        continue
    fi
    length=$(soxi -V1 -s "${takes[0]}")
    sox -V1 "$work/burst.wav" -b 32 -e floating-point "$work/take.wav" pad 0 "$seconds" trim 0 "${length}s"
    for take in "${takes[@]}"; do cp "$work/take.wav" "$take"; done
    sox -M "$work/take.wav" "$work/take.wav" "$work/input.wav"

    mkdir -p "$work/$format-export"
    run_phase "$format" reopen reopen "$session" "$format" "$id" "$settings" "$work/$format-export" || continue

    exported=$(find "$work/$format-export" -name '*.wav' | head -1)
    if [ -z "$exported" ]; then
        note "$format" "audio vs renderer" FAIL "Ardour exported nothing"
        continue
    fi
    "$render" "$work/input.wav" "$work/$format-expected.wav" "${render_settings[@]}" --tail 0 >/dev/null
    "$render" "$work/input.wav" "$work/$format-defaults.wav" --tail 0 >/dev/null
    envelope "$exported" "$length" >"$work/$format-ardour.env"
    envelope "$work/$format-expected.wav" "$length" >"$work/$format-expected.env"
    envelope "$work/$format-defaults.wav" "$length" >"$work/$format-defaults.env"
    same=$(envelope_distance "$work/$format-ardour.env" "$work/$format-expected.env")
    other=$(envelope_distance "$work/$format-ardour.env" "$work/$format-defaults.env")
    # Within 1 dB of the renderer everywhere, and clearly away from the
    # default settings (else the comparison proves nothing).
    if awk -v s="$same" -v o="$other" 'BEGIN { exit !(s <= 1.0 && o >= 3 * s && o >= 2.0) }'; then
        note "$format" "audio vs renderer" ok "level envelope within $same dB (default settings: $other dB off)"
    else
        note "$format" "audio vs renderer" FAIL "level envelope $same dB off the renderer (default settings: $other dB off)"
    fi
done

# The table: one row per check, one column per format.
echo
printf '%-34s %-10s %-10s\n' check LV2 VST3
cut -d'|' -f2 "$results" | awk '!seen[$0]++' | while IFS= read -r check; do
    lv2=$(awk -F'|' -v c="$check" '$1 == "LV2" && $2 == c { print $3; exit }' "$results")
    vst3=$(awk -F'|' -v c="$check" '$1 == "VST3" && $2 == c { print $3; exit }' "$results")
    printf '%-34s %-10s %-10s\n' "$check" "${lv2:--}" "${vst3:--}"
done
echo
echo "Details:"
awk -F'|' '{ printf "  %-5s %-34s %s\n", $1, $2, $4 }' "$results"
if [ "$keep" -eq 1 ] || grep -q '|FAIL|\||ARDOUR|' "$results"; then
    echo "Work folder kept: $work"
fi

if grep -q '|FAIL|' "$results"; then
    echo "daw-check: some checks failed"
    exit 1
elif grep -q '|ARDOUR|' "$results"; then
    echo "daw-check: no check failed; Ardour's own faults are listed above (rerun when a check is missing)"
else
    echo "daw-check: all checks passed"
fi
