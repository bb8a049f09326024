#!/usr/bin/env bash
# Builds the benchmarks and checks the CPU budget: the whole processor at its
# default settings, 256-sample stereo blocks, on one core, must render at least
# 20x real time at 44.1 and 48 kHz. These machines are shared, so each figure is
# run several times; the best run is the uncontended cost and is what the budget
# is checked against, the median shows how noisy the machine was.
# Usage: bash scripts/bench.sh [extra benchmark filter, e.g. 'Tank|Shifter']
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh --target nimbus_bench >/dev/null
bench=build/bench/nimbus_bench
core=$(( $(nproc) > 1 ? 1 : 0 ))

filter='^Processor/rate:(44100|48000|96000)/block:256$'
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
printf '%-36s %8s %8s   (x real time over 7 runs)\n' benchmark best median
for name in $(echo "$results" | cut -d' ' -f1 | sort -u); do
    values=$(echo "$results" | awk -v n="$name" '$1 == n { print $2 }' | sort -g)
    count=$(echo "$values" | wc -l)
    best=$(echo "$values" | tail -1)
    median=$(echo "$values" | sed -n "$(( (count + 1) / 2 ))p")
    printf '%-36s %8.1f %8.1f\n' "$name" "$best" "$median"
    case "$name" in
        Processor/rate:44100/block:256 | Processor/rate:48000/block:256)
            awk -v b="$best" 'BEGIN { exit !(b < 20) }' && failed=1 ;;
    esac
done

for needed in Processor/rate:44100/block:256 Processor/rate:48000/block:256; do
    if ! echo "$results" | cut -d' ' -f1 | grep -qx "$needed"; then
        echo "The budget benchmark $needed did not run" >&2
        failed=1
    fi
done

if [ "$failed" -ne 0 ]; then
    echo "CPU budget missed: the processor must render at least 20x real time at 44.1 and 48 kHz"
    exit 1
fi
echo "CPU budget met: at least 20x real time at 44.1 and 48 kHz (best of 7)"
