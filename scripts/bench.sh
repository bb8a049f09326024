#!/usr/bin/env bash
# Builds the benchmarks and checks the CPU budget, 256-sample stereo blocks on
# one core, through the whole processor:
#   - default settings: at least 20x real time at 44.1 kHz and 28x at 48 kHz;
#   - only the hall heard (HALO, ECHO, SHIMMER at 0): at least 100x at 48 kHz
#     (the voices and the echo loop still run at 0 while there is singing, to
#     keep the memory HALO and ECHO come back to);
#   - digital silence in, once the tails have died: at least 400x at 48 kHz;
#   - 30 s of digital silence straight after prepareToPlay: at least 400x at
#     48 kHz (nothing heard since the start: everything is quiet at once).
# Then the worst single block of a sleep-and-wake scene, against its own budget
# (scripts/bench-worst-block.sh).
# Every scene but the last also runs at 44.1 and 96 kHz, reported without a budget. These machines
# are shared, so each figure is run several times; the best run is the
# uncontended cost and is what the budget is checked against, the median shows
# how noisy the machine was.
# Usage: bash scripts/bench.sh [extra benchmark filter, e.g. 'Tank|Shifter']
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh --target nimbus_bench >/dev/null
bench=build/bench/nimbus_bench
core=$(( $(nproc) > 1 ? 1 : 0 ))

# benchmark name and the least multiple of real time its best run must reach
budgets='Scene/defaults/rate:44100 20
Scene/defaults/rate:48000 28
Scene/hallOnly/rate:48000 100
Scene/silence/rate:48000 400
Scene/silenceFromPrepare/rate:48000 400'

filter='^Scene/(defaults|hallOnly|silence|silenceFromPrepare)/rate:(44100|48000|96000)$'
[ $# -gt 0 ] && filter="$filter|$1"

results=$(taskset -c "$core" "$bench" --benchmark_filter="$filter" --benchmark_min_time=1 \
    --benchmark_repetitions=7 --benchmark_report_aggregates_only=false --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 && $1 !~ /_(mean|median|stddev|cv)"$/ { gsub(/"/, "", $1); print $1, $NF }')

if [ -z "$results" ]; then
    echo "No benchmark matched '$filter'" >&2
    exit 1
fi
if [ $# -gt 0 ] && ! echo "$results" | cut -d' ' -f1 | grep -Eq -- "$1"; then
    echo "No benchmark matched the extra filter '$1'" >&2
    exit 1
fi

failed=0
printf '%-36s %8s %8s %8s   (x real time over 7 runs)\n' benchmark best median budget
for name in $(echo "$results" | cut -d' ' -f1 | sort -u); do
    values=$(echo "$results" | awk -v n="$name" '$1 == n { print $2 }' | sort -g)
    count=$(echo "$values" | wc -l)
    best=$(echo "$values" | tail -1)
    median=$(echo "$values" | sed -n "$(( (count + 1) / 2 ))p")
    budget=$(echo "$budgets" | awk -v n="$name" '$1 == n { print $2 }')
    printf '%-36s %8.1f %8.1f %8s\n' "$name" "$best" "$median" "${budget:--}"
    if [ -n "$budget" ] && awk -v b="$best" -v m="$budget" 'BEGIN { exit !(b < m) }'; then
        echo "  below its budget of ${budget}x real time" >&2
        failed=1
    fi
done

while read -r needed budget; do
    if ! echo "$results" | cut -d' ' -f1 | grep -qx "$needed"; then
        echo "The budget benchmark $needed did not run" >&2
        failed=1
    fi
done <<< "$budgets"

if [ "$failed" -ne 0 ]; then
    echo "CPU budget missed (best of 7 against the budgets above)"
else
    echo "CPU budget met (best of 7)"
fi
echo
bash scripts/bench-worst-block.sh || failed=1
exit "$failed"
