#!/usr/bin/env bash
# Installs the Debian package on this machine with dpkg -i, checks that the system finds what it
# installed, removes it with dpkg -r and checks that no file is left behind and no file that was
# there before has gone. Changes the system, so it is not part of the test command; run it as root
# on a machine where nimbus-vocals is not installed.
# Usage: bash tests/package/deb-install-check.sh out/nimbus-vocals_<version>_<arch>.deb
set -euo pipefail
deb=$(realpath "${1:?usage: deb-install-check.sh DEB}")
package=nimbus-vocals
product="Aerolume Nimbus Vocal Effect"
fail() {
    echo "deb-install-check: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "dpkg -i needs root."
! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed ||
    fail "$package is installed already; remove it first, this check must not replace it."

# Where a package may leave files: everything but dpkg's own records (checked below), the caches
# and logs that triggers and dpkg write, and the folders other programs change meanwhile.
system_files() {
    find /usr /etc /opt /var -xdev \( -path /var/lib/dpkg -o -path /var/cache -o -path /var/log -o -path /var/tmp \
        -o -path /var/lib/apt -o -path /var/mail -o -path /var/spool \) -prune -o -print 2>/dev/null | LC_ALL=C sort
}
work=$(mktemp -d)
trap 'rm -rf "$work"; dpkg -r "$package" >/dev/null 2>&1 || true' EXIT
system_files >"$work/before"

dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i failed."; }
echo "Installed $(dpkg-query -W -f='${Package} ${Version}' "$package"): $(dpkg -L "$package" | wc -l) paths"
for path in "/usr/lib/vst3/$product.vst3" "/usr/lib/lv2/$product.lv2/manifest.ttl" /usr/bin/nimbus-vocals /usr/bin/nimbus-render \
    /usr/share/applications/$package.desktop /usr/share/icons/hicolor/256x256/apps/$package.png; do
    [ -e "$path" ] || fail "$path is not installed."
done
# The system's LV2 host library finds the plug-in, and the renderer runs from PATH.
lv2ls | grep -x "https://orvane.example/plugins/nimbus-vocals" >/dev/null || fail "lv2ls does not list the plug-in."
nimbus-render --help >/dev/null || fail "nimbus-render does not run."
man -w nimbus-render >/dev/null || fail "man does not find nimbus-render's page."

dpkg -r "$package" >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r failed."; }
! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed || fail "dpkg still lists $package."
! ls /var/lib/dpkg/info/"$package".* >/dev/null 2>&1 || fail "dpkg kept records of $package."
system_files >"$work/after"
if ! diff "$work/before" "$work/after" >"$work/diff"; then
    cat "$work/diff"
    fail "dpkg -i then dpkg -r changed the files above."
fi
echo "Removed: no file left behind, none missing ($(wc -l <"$work/before") paths compared)."
