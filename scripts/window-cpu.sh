#!/usr/bin/env bash
# What the open window costs: the real window on the real processor, shown on a
# virtual display for SECONDS (default 30) by nimbus-snapshot --live, its timer
# and repaints on the message thread and an audio thread rendering 480-sample
# blocks at 48 kHz in real time. For silence in (the window idles at 4 Hz) and
# for the demo vocal looping, at window scales 1 and 2, it reports as a
# percentage of one core over the open period: the whole process (from
# /proc/PID/stat), the message thread (the window: its timer, refresh and
# repaints) and the audio thread (the effect itself), both as the tool measures
# them, and the virtual display server (it takes the repainted pixels).
# Each case runs RUNS times (default 3); the run with the lowest whole-process
# figure is shown, with every run's figure and the machine's load average.
# Last, the Standalone app on the same display, whose window idles with no
# sound card and so no engine running.
# Usage: bash scripts/window-cpu.sh [SECONDS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
runs=${2:-3}

bash scripts/setup.sh
bash scripts/build.sh --target nimbus-snapshot NimbusVocals_Standalone >/dev/null
tool=build/tools/nimbus-snapshot
app="build/NimbusVocals_artefacts/Release/Standalone/Aerolume Nimbus Vocal Effect"
mkdir -p out
vocal=out/demo-vocal.wav
[ -f "$vocal" ] || bash scripts/make-demo-vocal.sh "$vocal" >/dev/null

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# One virtual display for every run, large enough for the window at scale 2.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 2048x1536x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
# The tool keeps its settings away from the user's.
export HOME="$work" XDG_CONFIG_HOME="$work/config"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }        # user + system, in clock ticks
wait_for() { # file text pid
    until grep -qs "$2" "$1"; do
        kill -0 "$3" 2>/dev/null || { echo "window-cpu: the tool stopped early:" >&2; cat "$1" >&2; exit 1; }
        sleep 0.01
    done
}

# Prints: whole-process %, message-thread %, audio-thread %, X server %, wall seconds.
measure() { # scale, then the tool's input arguments
    local scale=$1
    shift
    local log="$work/log"
    "$tool" "$work/window.png" --scale "$scale" --seconds 0 --live "$seconds" "$@" >"$log" 2>&1 &
    local pid=$!
    wait_for "$log" "live: window open" "$pid"
    local t0 c0 x0
    t0=$(date +%s.%N); c0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$xvfb_pid")
    wait_for "$log" "live: closing" "$pid"
    local t1 c1 x1
    t1=$(date +%s.%N); c1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$xvfb_pid")
    wait "$pid"
    # The tool's own account of its two threads: "... message thread M, audio thread A".
    local threads
    threads=$(sed -n 's/^live: closing; CPU seconds: message thread \([0-9.e-]*\), audio thread \([0-9.e-]*\)$/\1 \2/p' "$log")
    awk -v c="$((c1 - c0))" -v x="$((x1 - x0))" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v th="$threads" \
        'BEGIN { w = t1 - t0; split(th, m, " ");
                 printf "%.2f %.2f %.2f %.2f %.1f\n", 100 * c / hz / w, 100 * m[1] / w, 100 * m[2] / w, 100 * x / hz / w, w }'
}

echo "Window open ${seconds} s per run, best of ${runs}; $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-7s %-6s %9s %9s %9s %9s   %s\n' input scale process window audio Xvfb "(% of one core; all runs' process figures)"
for scale in 1.0 2.0; do
    for input in silence vocal; do
        args=(--silent)
        [ "$input" = vocal ] && args=(--input "$vocal")
        best=
        all=()
        for _ in $(seq "$runs"); do
            result=$(measure "$scale" "${args[@]}")
            all+=("$(echo "$result" | cut -d' ' -f1)")
            if [ -z "$best" ] || awk -v a="$result" -v b="$best" 'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[1] < y[1]) }'; then
                best=$result
            fi
        done
        read -r process window audio xserver _ <<<"$best"
        printf '%-7s %-6s %9s %9s %9s %9s   %s\n' "$input" "$scale" "$process" "$window" "$audio" "$xserver" "${all[*]}"
    done
done
# The Standalone app: the virtual display has no sound card, so nothing plays
# and the engine does not run; what is left is the idle window and the app.
best=
for _ in $(seq "$runs"); do
    "$app" >/dev/null 2>&1 &
    pid=$!
    sleep 5 # started, window shown, idle
    t0=$(date +%s.%N); c0=$(cpu_ticks "$pid")
    sleep "$seconds"
    t1=$(date +%s.%N); c1=$(cpu_ticks "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    result=$(awk -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN { printf "%.2f", 100 * c / hz / (t1 - t0) }')
    if [ -z "$best" ] || awk -v a="$result" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$result; fi
done
echo "Standalone app, no sound card (idle window, engine not running), scale 1.0: $best % of one core for the whole process"
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
