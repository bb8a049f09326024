#!/usr/bin/env bash
# The LV2 check in jalv, the reference LV2 host (Debian's jalv 1.6), on a JACK
# dummy server under a virtual display with a window manager. Checks that
# jalv lists the twelve factory presets and that loading one sets the ports
# (its console version); that the plug-in's window shows inside jalv's own
# window (jalv.gtk3; a screenshot is kept); that a state saved from jalv's File
# menu with MIX away from its default comes back, in the host's port and in
# the plug-in's own state, and when jalv loads it again with -l. Prints a table;
# exits non-zero when a check failed.
#
# Installs what it needs from Debian when it is missing (needs root). Not part
# of the test command. Loads the build tree's bundle only, with a temporary
# HOME and XDG folders.
#
# Usage: bash scripts/jalv-check.sh [--keep]   (--keep keeps the work folder)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
keep=0
[ "${1:-}" = "--keep" ] && keep=1

bash scripts/install-packages.sh jalv-check jalv jackd2 openbox xdotool x11-apps netpbm xvfb xauth python3-pil

bash scripts/build.sh --target NimbusVocals_LV2 >/dev/null
uri="https://orvane.example/plugins/nimbus-vocals"

work=$(mktemp -d /tmp/nimbus-jalv-check.XXXXXX)
results="$work/results"
: >"$results"
jackd_pid=""
cleanup() {
    [ -z "$jackd_pid" ] || kill "$jackd_pid" 2>/dev/null || true
    [ "$keep" -eq 1 ] || grep -q "|FAIL|" "$results" 2>/dev/null || rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export LV2_PATH="$repo/build/NimbusVocals_artefacts/Release/LV2"
export JACK_DEFAULT_SERVER="nimbus-jalv-$$"

row() { # check ok|FAIL detail
    printf '%s|%s|%s\n' "$1" "$2" "$3" >>"$results"
}

# Waits up to SECONDS for a command to succeed.
wait_for() { # seconds command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
if ! wait_for 20 jack_lsp; then
    row "JACK dummy server" FAIL "jackd did not start; see $work/jackd.log"
    cat "$results"
    exit 1
fi

# jalv's console: commands on its standard input, answers on its output.
console() { # log commands... (each a line)
    local log=$1
    shift
    local status=0
    printf '%s\n' "$@" | timeout 60 jalv -n nimbus-console "${jalv_args[@]}" "$uri" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || row "jalv exits cleanly" FAIL "exit $status after: $* (see $log)"
}

# The value a console "controls" answer shows for a port.
port_value() { # log symbol
    grep -E "^(> )?$2 = " "$1" | tail -1 | sed 's/.*= //'
}

same_number() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(a != "" && d < 1e-4 && d > -1e-4) }'; }

# 1. The presets jalv lists: the twelve factory presets, by name.
jalv_args=()
console "$work/presets.log" presets
expected_names=("Init" "Delay Verb / Morning Phase" "Delay Verb / Kestrel Aux" "Delay Verb / Bridge Bloom"
    "Layers / Choir of One" "Layers / Cabin Falsetto" "Layers / Wide Halo" "Shimmer / Octave Heaven"
    "Space / Hazy Dream Pop" "Space / Ambient Long Echo" "Space / Eight Second Hall" "Space / Three Second Hall")
listed=$(grep -o "^\(> \)\?$uri:[^ ]* (.*)" "$work/presets.log" | sed 's/^> //' | sed 's/^[^ ]* (\(.*\))$/\1/' | sort)
wanted=$(printf '%s\n' "${expected_names[@]}" | sort)
if [ "$listed" = "$wanted" ]; then
    row "twelve factory presets listed" ok "$(echo "$listed" | wc -l) presets, names as in the plug-in"
else
    row "twelve factory presets listed" FAIL "jalv lists: $(echo "$listed" | tr '\n' ';')"
fi

# 2. Loading a preset sets the ports: two presets, the values each sets.
preset_uri() { grep -o "$uri:[^ ]* ($1)" "$work/presets.log" | head -1 | cut -d' ' -f1; }
check_preset() { # name symbol=value...
    local name=$1 log="$work/preset-${1//[^A-Za-z]/}.log" ok=ok shown=()
    shift
    console "$log" "preset $(preset_uri "$name")" controls
    for pair in "$@"; do
        local v
        v=$(port_value "$log" "${pair%%=*}")
        shown+=("${pair%%=*}=$v")
        same_number "$v" "${pair#*=}" || ok=FAIL
    done
    row "preset \"$name\" sets the ports" "$ok" "${shown[*]}"
}
check_preset "Space / Hazy Dream Pop" mix=55 output=-0.5 space=70
check_preset "Space / Ambient Long Echo" sync=5 time=600 echo=70

# 3. The window inside jalv.gtk3, and a state saved from its File menu.
cat >"$work/gui.sh" <<'GUI'
set -u
work=$1 uri=$2
openbox >"$work/openbox.log" 2>&1 &
jalv.gtk3 --jack-name=nimbus-gtk -c mix=72 "$uri" >"$work/jalv-gtk.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name "Aerolume Nimbus Vocal Effect" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "NO-WINDOW"; kill "$pid"; exit 0; }
# Give the plug-in's window its first frames, then photograph the screen.
for _ in $(seq 1 50); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" -ge 960 ] && [ "$HEIGHT" -gt 600 ] && break
    sleep 0.2
done
sleep 1
echo "GEOMETRY $WIDTH $HEIGHT $X $Y"
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$work/jalv-window.png"
# File > Save (the menu bar's first menu, its first item): jalv asks for a
# folder name.
timeout 5 xdotool mousemove --window "$window" 18 10 click 1
sleep 0.5
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$work/jalv-menu.png"
timeout 5 xdotool key Down Return
dialog=""
for _ in $(seq 1 100); do
    dialog=$(xdotool search --onlyvisible --name "Save State" 2>/dev/null | head -1)
    [ -n "$dialog" ] && break
    sleep 0.2
done
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$work/jalv-save.png"
[ -n "$dialog" ] || { echo "NO-DIALOG"; kill "$pid"; exit 0; }
timeout 5 xdotool windowfocus "$dialog" >/dev/null 2>&1 || true
timeout 20 xdotool type --delay 10 "$work/saved"
# The chooser takes the typed path in while it loads the folder; Return goes
# again until the dialog has closed and the state is written.
for _ in $(seq 1 20); do
    timeout 5 xdotool key Return
    for _ in $(seq 1 10); do
        [ -f "$work/saved/state.ttl" ] && break 2
        sleep 0.2
    done
done
kill -9 "$pid"
echo "DONE"
GUI
timeout 120 xvfb-run -a -s "-screen 0 1920x1200x24" bash "$work/gui.sh" "$work" "$uri" >"$work/gui.log" 2>&1 || true
if read -r _ width height _ _ < <(grep '^GEOMETRY' "$work/gui.log"); then
    colours=$(/usr/bin/python3 -c "
from PIL import Image
im = Image.open('$work/jalv-window.png').convert('RGB')
print(len(set(im.getdata())))")
    if [ "$width" -ge 960 ] && [ "$height" -ge 600 ] && [ "$colours" -ge 500 ]; then
        row "window shows inside jalv.gtk3" ok "${width}x${height}, $colours colours on screen ($work/jalv-window.png)"
    else
        row "window shows inside jalv.gtk3" FAIL "${width}x${height}, $colours colours on screen ($work/jalv-window.png)"
    fi
else
    row "window shows inside jalv.gtk3" FAIL "no window; see $work/gui.log and $work/jalv-gtk.log"
fi

# The saved state: MIX at 72 % in the host's port and in the plug-in's blob.
blob_mix() { # state.ttl
    /usr/bin/python3 - "$1" <<'PY'
import re, struct, sys
text = open(sys.argv[1]).read()
m = re.search(r'StateString>\s*"([^"]*)"', text)
if not m:
    sys.exit(1)
# The framework's own base-64: "<bytes>.<digits>", six bits per digit,
# lowest bit first.
size, _, digits = m.group(1).partition('.')
alphabet = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'
data = bytearray(int(size))
for n, c in enumerate(digits):
    value = alphabet.index(c)
    for b in range(6):
        bit = n * 6 + b
        if value >> b & 1 and bit // 8 < len(data):
            data[bit // 8] |= 1 << bit % 8
# The framework's binary XML: a magic number, the text's length, the text.
length = struct.unpack('<I', bytes(data[4:8]))[0]
xml = bytes(data[8:8 + length]).decode('utf-8', 'replace')
v = re.search(r'<PARAM id="mix" value="([^"]*)"', xml)
print(v.group(1) if v else '')
PY
}
if [ -f "$work/saved/state.ttl" ]; then
    port=$(grep -A1 'lv2:symbol "mix"' "$work/saved/state.ttl" | grep -o 'pset:value [-0-9.e]*' | awk '{ print $2 }')
    saved=$(blob_mix "$work/saved/state.ttl" || true)
    if same_number "$port" 72 && same_number "$saved" 0.72; then
        row "state saved from the File menu" ok "mix port $port, plug-in's state mix $saved"
    else
        row "state saved from the File menu" FAIL "mix port ${port:-missing}, plug-in's state mix ${saved:-missing}"
    fi
    jalv_args=(-l "$work/saved")
    console "$work/reload.log" controls
    reloaded=$(port_value "$work/reload.log" mix)
    if same_number "$reloaded" 72; then
        row "state comes back (jalv -l)" ok "mix = $reloaded"
    else
        row "state comes back (jalv -l)" FAIL "mix = ${reloaded:-missing}; see $work/reload.log"
    fi
else
    row "state saved from the File menu" FAIL "no state.ttl; see $work/gui.log"
fi

echo
printf '%-40s %-6s %s\n' check result detail
while IFS='|' read -r check result detail; do
    printf '%-40s %-6s %s\n' "$check" "$result" "$detail"
done <"$results"
if grep -q '|FAIL|' "$results"; then
    echo "Work folder kept: $work"
    echo "jalv-check: some checks failed"
    exit 1
fi
[ "$keep" -eq 0 ] || echo "Work folder kept: $work"
echo "jalv-check: all checks passed"
