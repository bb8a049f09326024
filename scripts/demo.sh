#!/usr/bin/env bash
# The main job: sets up the machine, builds the plug-ins and the renderer,
# renders the demo vocal through the default settings and says where
# everything is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh --target nimbus-render NimbusVocals_VST3 NimbusVocals_LV2 NimbusVocals_Standalone

mkdir -p out
vocal=out/demo-vocal.wav
[ -f "$vocal" ] || bash scripts/make-demo-vocal.sh "$vocal" >/dev/null
build/tools/nimbus-render "$vocal" out/demo-nimbus.wav >/dev/null

artefacts="$PWD/build/NimbusVocals_artefacts/Release"
echo "Demo vocal:      $PWD/$vocal"
echo "Rendered output: $PWD/out/demo-nimbus.wav"
echo "VST3 plug-in:    $artefacts/VST3/Aerolume Nimbus Vocal Effect.vst3"
echo "LV2 plug-in:     $artefacts/LV2/Aerolume Nimbus Vocal Effect.lv2"
echo "Standalone app:  $artefacts/Standalone/Aerolume Nimbus Vocal Effect"
