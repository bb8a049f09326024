#!/usr/bin/env bash
# The worst block a host's audio callback sees: times every processBlock call
# of a scene in which the engine falls asleep and wakes (10 s of the demo
# vocal, 40 s of digital silence, the vocal again; default settings; stereo),
# at 44.1, 48, 96 and 192 kHz and blocks of 32, 64, 128 and 512 samples, on one
# pinned core. Each block keeps its fastest time over three passes ("min-of-3
# max" is the largest of those), as % of the block's real-time budget.
# Budget, at 64-sample blocks: the min-of-3 max at most 50 % at 44.1, 48 and
# 96 kHz and at most 100 % at 192 kHz.
# Usage: bash scripts/bench-worst-block.sh [--rates 48000 --blocks 64 ...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh --target nimbus-worst-block >/dev/null
vocal=out/demo-vocal.wav
if [ ! -f "$vocal" ]; then
    mkdir -p out
    bash scripts/make-demo-vocal.sh "$vocal" >/dev/null
fi
core=$(( $(nproc) > 1 ? 1 : 0 ))

# rate, block, the most the min-of-3 max may reach (% of the budget)
budgets='44100 64 50
48000 64 50
96000 64 50
192000 64 100'

table=$(taskset -c "$core" build/bench/nimbus-worst-block "$vocal" --passes 3 "$@")
echo "$table"

failed=0
while read -r rate block most; do
    line=$(echo "$table" | awk -v r="$rate" -v b="$block" '$1 == r && $2 == b')
    [ -z "$line" ] && continue
    max=$(echo "$line" | awk '{ gsub(/%/, "", $6); print $6 }')
    if awk -v m="$max" -v b="$most" 'BEGIN { exit !(m > b) }'; then
        echo "  $rate Hz, $block-sample blocks: the worst block took $max % of its budget (at most $most %)" >&2
        failed=1
    fi
done <<< "$budgets"

if [ "$failed" -ne 0 ]; then
    echo "Worst-block budget missed"
    exit 1
fi
echo "Worst-block budget met"
