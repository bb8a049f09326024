#!/usr/bin/env bash
# Remakes the scene art in resources/ (the sky, its four cut-outs at 1x and 2x,
# the maker's wordmark), editor/LogoOutlines.h and the Debian package's icon
# (packaging/deb/nimbus-vocals.png) from tools/sceneart. The same
# seed gives the same bytes. Extra arguments go to the generator, for example
# --preview /tmp/art to also write previews of the whole window.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(python3 python3-numpy python3-pil python3-fonttools fonts-ebgaramond)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "make-art: these packages are missing and installing them needs root: ${missing[*]}" >&2
        exit 1
    fi
    echo "make-art: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's interpreter, which sees the Debian packages above (not a python3 earlier on PATH).
/usr/bin/python3 tools/sceneart/make_art.py --resources resources --header editor/LogoOutlines.h "$@"
# The application icon of the Debian package, cut from the pictures just made.
/usr/bin/python3 tools/sceneart/icon.py --resources resources packaging/deb/nimbus-vocals.png
