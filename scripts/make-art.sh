#!/usr/bin/env bash
# Remakes the scene art in resources/ (the sky, its four cut-outs at 1x and 2x,
# the maker's wordmark), editor/LogoOutlines.h and the Debian package's icon
# (packaging/deb/nimbus-vocals.png) from tools/sceneart. The same
# seed gives the same bytes. Extra arguments go to the generator, for example
# --preview /tmp/art to also write previews of the whole window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh make-art python3 python3-numpy python3-pil python3-fonttools fonts-ebgaramond

# Debian's interpreter, which sees the Debian packages above (not a python3 earlier on PATH).
/usr/bin/python3 tools/sceneart/make_art.py --resources resources --header editor/LogoOutlines.h "$@"
# The application icon of the Debian package, cut from the pictures just made.
/usr/bin/python3 tools/sceneart/icon.py --resources resources packaging/deb/nimbus-vocals.png
