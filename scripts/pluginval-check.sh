#!/usr/bin/env bash
# The plug-in validator pluginval at its highest strictness (10), GUI tests on,
# on the built VST3 and LV2: RUNS runs per format, each with its own random
# seed (printed, so a failure can be repeated with --random-seed), under a
# virtual display, with a temporary HOME whose ~/.lv2 holds only the build's
# bundle (the framework's LV2 hosting looks nowhere else). Prints a table;
# exits non-zero when a run failed.
#
# pluginval is not a Debian package: it is built once from the source in
# ../shared/tools/pluginval (about ten minutes, cached). Not part of the test
# command: ten runs per format take about half an hour.
#
# Usage: bash scripts/pluginval-check.sh [RUNS]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
runs=${1:-10}
case $runs in '' | *[!0-9]* | 0) echo "pluginval-check: RUNS must be a positive number" >&2; exit 2 ;; esac

validator=$(bash ../shared/tools/pluginval/build.sh)
bash scripts/build.sh --target NimbusVocals_VST3 NimbusVocals_LV2 >/dev/null
artefacts="$repo/build/NimbusVocals_artefacts/Release"
uri="https://orvane.example/plugins/nimbus-vocals"

work=$(mktemp -d /tmp/nimbus-pluginval.XXXXXX)
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share"
unset LV2_PATH
mkdir -p "$HOME/.lv2"
ln -s "$artefacts/LV2/Aerolume Nimbus Vocal Effect.lv2" "$HOME/.lv2/"

results="$work/results"
: >"$results"
for format in VST3 LV2; do
    target="$artefacts/VST3/Aerolume Nimbus Vocal Effect.vst3"
    [ "$format" = LV2 ] && target=$uri
    for run in $(seq 1 "$runs"); do
        seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
        log="$work/$format-$run.log"
        status=0
        timeout 1800 xvfb-run -a -s "-screen 0 1280x1024x24" "$validator" --strictness-level 10 \
            --random-seed "$seed" --validate "$target" >"$log" 2>&1 || status=$?
        # Exit 0 means every test passed; a failed check also prints "!!!".
        if [ "$status" -eq 0 ] && grep -q "^Completed tests in" "$log" && ! grep -q '!!!' "$log"; then
            printf '%s|%s|ok|seed %s\n' "$format" "$run" "$seed" >>"$results"
        else
            printf '%s|%s|FAIL|seed %s, exit %s, see %s\n' "$format" "$run" "$seed" "$status" "$log" >>"$results"
        fi
        tail -n 1 "$results"
    done
done

echo
printf '%-6s %-6s %-6s %s\n' format passed failed
for format in VST3 LV2; do
    passed=$(grep -c "^$format|[0-9]*|ok|" "$results" || true)
    failed=$(grep -c "^$format|[0-9]*|FAIL|" "$results" || true)
    printf '%-6s %-6s %-6s\n' "$format" "$passed" "$failed"
done
if grep -q '|FAIL|' "$results"; then
    echo "Logs kept in $work"
    echo "pluginval-check: some runs failed"
    exit 1
fi
rm -rf "$work"
echo "pluginval-check: all $((runs * 2)) runs passed at strictness 10"
