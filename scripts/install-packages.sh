#!/usr/bin/env bash
# Installs the Debian packages named that are not installed yet; prints nothing
# when all are. The first argument names the caller in messages.
# Usage: bash scripts/install-packages.sh CALLER PACKAGE...
set -euo pipefail
caller=$1
shift

missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "$caller: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi
echo "$caller: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
