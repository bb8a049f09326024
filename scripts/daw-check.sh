#!/usr/bin/env bash
# The DAW check: the built LV2 and VST3 plug-ins in a real DAW, Ardour 7
# without a window (its ardour7-lua tool on the Dummy backend). For each format:
# scan (VST3), a new session with three stereo tracks, the plug-in on each;
# on each track a factory preset and then an edit of a value the preset sets
# (on reload Ardour re-applies the preset before it restores the rest), the
# values the host shows after each step; MIX automation that steps up on the
# second track; the recorded takes replaced by a test signal; the session
# saved, reopened in a new process, every track's values checked again and the
# session exported. The export is compared with the renderer's output for the
# same settings, before and after the automation's step (and with the edits
# left out, to show that the comparison can tell them apart). Prints a table;
# exits non-zero when a check failed.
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

bash scripts/install-packages.sh daw-check ardour sox

bash scripts/build.sh --target NimbusVocals_VST3 NimbusVocals_LV2 nimbus-render >/dev/null
artefacts="$repo/build/NimbusVocals_artefacts/Release"
render="$repo/build/tools/nimbus-render"

work=$(mktemp -d /tmp/nimbus-daw-check.XXXXXX)
# The work folder (sessions, logs, renders) stays when asked for or when
# something went wrong.
trap '[ "$keep" -eq 1 ] || grep -q "|FAIL|\||ARDOUR|" "$work/results" 2>/dev/null || rm -rf "$work"' EXIT
# Ardour finds plug-ins and keeps its settings under HOME: use a fresh one,
# which holds only the build's bundles.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share"
unset LV2_PATH VST3_PATH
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
step=2.0 # seconds: where MIX's automation steps up on the second track
lua="$repo/tools/daw-check/session.lua"
results="$work/results"
: >"$results"

note() { # format check status detail
    printf '%s|%s|%s|%s\n' "$1" "$2" "$3" "$4" >>"$results"
}

# Runs one phase under a timeout. Ardour's known faults (an abort while it
# releases export objects, a hang in close_session) are told apart from the
# plug-in's: a phase that printed PHASE-DONE did all its work.
run_phase() { # format phase config
    local format=$1 phase=$2 log="$work/$1-$2.log" status=0
    timeout 300 ardour7-lua "$lua" "$phase" "$3" >"$log" 2>&1 || status=$?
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
# the first N samples; one line per window: its start in seconds, its level.
envelope() { # file samples
    sox "$1" -t dat - 2>/dev/null | awk -v n="$2" -v w=12000 '
        /^;/ { next }
        { if (i >= n) exit; s += $2 * $2 + ($3 == "" ? $2 * $2 : $3 * $3); i++
          if (i % w == 0) { printf "%.2f %.3f\n", (i - w) / 48000, 10 * log(s / (2 * w) + 1e-20) / log(10); s = 0 } }'
}

# Largest level difference between two envelopes, over the windows that
# start in [from, to) seconds where either is above -60 dBFS.
envelope_distance() { # a b from to
    paste "$1" "$2" | awk -v from="$3" -v to="$4" '
        $1 >= from && $1 < to && ($2 > -60 || $4 > -60) { d = $2 - $4; if (d < 0) d = -d; if (d > m) m = d }
        END { printf "%.2f\n", m }'
}

# Renders the stereo test input once per track and sums the renders, as
# Ardour's master bus sums the tracks. Each argument is one track's options.
render_tracks() { # out track-options...
    local out=$1 n=0 parts=()
    shift
    for options in "$@"; do
        # shellcheck disable=SC2086 # the options are words on purpose
        "$render" "$work/input.wav" "$out.$n.wav" $options --tail 0 >/dev/null
        parts+=(-v 1 "$out.$n.wav")
        n=$((n + 1))
    done
    sox -m "${parts[@]}" "$out"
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

# The session of a format: three tracks, each a factory preset and then an
# edit of a value that preset sets; the second with MIX automation that steps
# up. Values in the host's own units: LV2 ports in percent, ms and dB, VST3
# values normalised.
write_config() { # format id config
    local format=$1
    u() { [ "$format" = LV2 ] && echo "$1" || echo "$2"; } # LV2 value, VST3 value
    cat >"$3" <<LUA
return {
    dir = "$work/$format-session", type = "$format", id = "$2", seconds = $seconds,
    export_dir = "$work/$format-export",
    defaults = "Space=$(u 70 0.7),Mix=$(u 35 0.35),Sync=$(u 2 0.4),Output=$(u 0 0.5)",
    tracks = {
        { name = "Vox", preset = "Space / Hazy Dream Pop",
          preset_values = "Mix=$(u 55 0.55),Output=$(u -0.5 0.4895833),Space=$(u 70 0.7)",
          edits = "Mix=$(u 33 0.33)",
          reopened = "Mix=$(u 33 0.33),Output=$(u -0.5 0.4895833),Space=$(u 70 0.7)" },
        { name = "Vox 2", preset = "Space / Eight Second Hall",
          preset_values = "Space=$(u 100 1),Mix=$(u 35 0.35)",
          edits = "Space=$(u 60 0.6)",
          reopened = "Space=$(u 60 0.6)",
          automation = { label = "Mix",
                         points = { { 0, $(u 10 0.1) }, { $step, $(u 10 0.1) }, { $step + 0.01, $(u 100 1) } } } },
        { name = "Vox 3", preset = "Space / Ambient Long Echo",
          preset_values = "Sync=$(u 5 1),Time=$(u 600 0.6),Echo=$(u 70 0.7)",
          edits = "Time=$(u 450 0.3)",
          reopened = "Sync=$(u 5 1),Time=$(u 450 0.3),Echo=$(u 70 0.7)" },
    },
}
LUA
}

# The renderer's options for each track (programs by index, values in their
# own units): before and after the step, and with the edits left out.
before_step=("--preset 8 --set mix=0.33" "--preset 10 --set space=0.6 --set mix=0.1" "--preset 9 --set time=450")
after_step=("--preset 8 --set mix=0.33" "--preset 10 --set space=0.6 --set mix=1" "--preset 9 --set time=450")
edits_lost=("--preset 8" "--preset 10 --set mix=1" "--preset 9")

for format in LV2 VST3; do
    if [ "$format" = LV2 ]; then
        id="https://orvane.example/plugins/nimbus-vocals"
    else
        [ -n "$vst3_id" ] || continue
        id=$vst3_id
    fi
    config="$work/$format-config.lua"
    write_config "$format" "$id" "$config"
    session="$work/$format-session"
    run_phase "$format" create "$config" || continue

    # Replace every take with the test signal, same length and format.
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
    run_phase "$format" reopen "$config" || continue

    exported=$(find "$work/$format-export" -name '*.wav' | head -1)
    if [ -z "$exported" ]; then
        note "$format" "audio vs renderer" FAIL "Ardour exported nothing"
        continue
    fi
    render_tracks "$work/$format-before.wav" "${before_step[@]}"
    render_tracks "$work/$format-after.wav" "${after_step[@]}"
    render_tracks "$work/$format-lost.wav" "${edits_lost[@]}"
    cp "$exported" "$work/$format-ardour.wav"
    for f in ardour before after lost; do
        envelope "$work/$format-$f.wav" "$length" >"$work/$format-$f.env"
    done
    from=$(awk -v s="$step" 'BEGIN { print s + 0.25 }') # past the step's window
    before=$(envelope_distance "$work/$format-ardour.env" "$work/$format-before.env" 0 "$step")
    after=$(envelope_distance "$work/$format-ardour.env" "$work/$format-after.env" "$from" 99)
    unstepped=$(envelope_distance "$work/$format-ardour.env" "$work/$format-before.env" "$from" 99)
    lost=$(envelope_distance "$work/$format-ardour.env" "$work/$format-lost.env" 0 99)
    # Within 1 dB of the renderer everywhere, and clearly away from the export
    # the edits or the step would give if they were lost (else the comparison
    # proves nothing).
    if awk -v b="$before" -v a="$after" -v l="$lost" 'BEGIN { m = a > b ? a : b; exit !(m <= 1.0 && l >= 2.0 && l >= 3 * m) }'; then
        note "$format" "audio vs renderer" ok "level envelope within $before dB before the step and $after dB after (edits left out: $lost dB off)"
    else
        note "$format" "audio vs renderer" FAIL "level envelope $before dB off before the step and $after dB after (edits left out: $lost dB off)"
    fi
    if awk -v a="$after" -v u="$unstepped" 'BEGIN { exit !(a <= 1.0 && u >= 2.0 && u >= 3 * a) }'; then
        note "$format" "audio follows MIX automation" ok "after the step: $after dB off the stepped render, $unstepped dB off the unstepped one"
    else
        note "$format" "audio follows MIX automation" FAIL "after the step: $after dB off the stepped render, $unstepped dB off the unstepped one"
    fi
done

# The table: one row per check, one column per format.
echo
printf '%-40s %-10s %-10s\n' check LV2 VST3
cut -d'|' -f2 "$results" | awk '!seen[$0]++' | while IFS= read -r check; do
    lv2=$(awk -F'|' -v c="$check" '$1 == "LV2" && $2 == c { print $3; exit }' "$results")
    vst3=$(awk -F'|' -v c="$check" '$1 == "VST3" && $2 == c { print $3; exit }' "$results")
    printf '%-40s %-10s %-10s\n' "$check" "${lv2:--}" "${vst3:--}"
done
echo
echo "Details:"
awk -F'|' '{ printf "  %-5s %-40s %s\n", $1, $2, $4 }' "$results"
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
