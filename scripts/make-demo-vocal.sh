#!/usr/bin/env bash
# Makes the demo vocal: a few sung-spoken phrases from espeak-ng, slowed and
# shaped with sox, with gaps between them so the reverb can bloom. The result
# is the same on every run: 48 kHz mono, 16-bit WAV.
set -euo pipefail
out=${1:?usage: make-demo-vocal.sh OUT.wav}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

phrase() { # index pitch speed text
    espeak-ng -v en-us+f3 -s "$3" -p "$2" -a 160 -w "$work/raw$1.wav" "$4"
    # stretch vowels a little, warm it up, and leave a gap behind the phrase
    sox "$work/raw$1.wav" -r 48000 "$work/p$1.wav" gain -8 tempo -s 0.8 bass +3 treble -2 pad 0.05 1.2
}
phrase 1 58 120 "Carry me over the water"
phrase 2 66 110 "into the light of the morning"
phrase 3 52 115 "hold me, and never let go"
phrase 4 62 100 "over the water, into the light"
sox "$work"/p1.wav "$work"/p2.wav "$work"/p3.wav "$work"/p4.wav -b 16 "$out" norm -3
echo "Demo vocal written to $out"
