#!/usr/bin/env bash
# Checks a release the way a user meets it. The archive: unpacks it, reads the update key and the
# web host out of its binaries and compares them with what the release was built for, checks that
# the plug-ins export only their entry points, runs install.sh through its hostile cases, installs
# it into a temporary HOME (twice: updating over an installed version must work), checks with ldd
# that every binary needs only libraries every Linux desktop has, loads both installed bundles
# through the framework's hosting classes, runs the update flow against the archive itself, and
# uninstalls. The Debian package next to it: its fields, lintian (no error), the same binaries as
# the archive, and both bundles loaded from the unpacked package.
# Usage: bash tests/package/check-archive.sh [--public-key HEX --web-host HOST] ARCHIVE LOADER FLOW_TESTS
#   --public-key, --web-host  what a release was built with (scripts/package.sh's options); a
#               -TEST archive must carry the development key and the default web host
#   ARCHIVE     out/NimbusVocals-<version>-linux-<arch>[-TEST].tar.gz; the Debian package
#               nimbus-vocals_<version>[~test]_<arch>.deb is expected next to it
#   LOADER      a built nimbus_archive_load (any tree with plug-in hosting, e.g. build-asan/tests/package/)
#   FLOW_TESTS  a built nimbus_tests_updateflow (e.g. build/tests/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../packaging/release-settings.sh"
usage="usage: check-archive.sh [--public-key HEX --web-host HOST] ARCHIVE LOADER FLOW_TESTS"
fail() {
    echo "$*" >&2
    exit 1
}

key=""
host=""
while [[ "${1:-}" == --* ]]; do
    case "$1" in
        --public-key) key=${2,,} ;;
        --web-host) host=${2,,} ;;
        *) fail "$usage" ;;
    esac
    shift 2
done
archive=$(realpath "${1:?$usage}")
loader=$(realpath "${2:?$usage}")
flow=$(realpath "${3:?$usage}")
product="Aerolume Nimbus Vocal Effect"

[[ "$(basename "$archive")" =~ ^NimbusVocals-([0-9][0-9.]*)-linux-([a-z0-9_]+)(-TEST)?\.tar\.gz$ ]] ||
    fail "archive: $(basename "$archive") is not named like a release archive"
version=${BASH_REMATCH[1]}
arch=${BASH_REMATCH[2]}
if [ -n "${BASH_REMATCH[3]}" ]; then
    [ -z "$key$host" ] || fail "a TEST archive carries the development key and the default host; give no --public-key or --web-host"
    key=$development_key
    host=$default_web_host
    deb_version="$version~test"
else
    [ -n "$key" ] && [ -n "$host" ] || fail "a release archive is checked against its key and host: give --public-key and --web-host"
    [ "$key" != "$development_key" ] || fail "a release must not carry the development key"
    ! reserved_host "$host" || fail "a release must not carry the reserved host $host"
    deb_version=$version
fi
deb="$(dirname "$archive")/nimbus-vocals_${deb_version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "the Debian package $deb is missing next to the archive"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home" "$work/unpacked" "$work/xdg"

tar -xzf "$archive" -C "$work/unpacked"
top=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d)
[ "$(find "$work/unpacked" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] || fail "archive: more than one top folder"
[ "$(basename "$top").tar.gz" = "$(basename "$archive")" ] || fail "archive: top folder is not named after it"
for f in install.sh README-linux.txt LICENSE THIRD-PARTY-NOTICES.txt "VST3/$product.vst3" "LV2/$product.lv2/manifest.ttl" \
    bin/nimbus-vocals bin/nimbus-render; do
    [ -e "$top/$f" ] || fail "archive: $f is missing"
done
! grep -q '@[A-Z_]*@' "$top/README-linux.txt" || fail "archive: README-linux.txt has a blank left unfilled"

# Each packed binary: what it exports (the format's entry points only: whatever else a plug-in
# exports, a host's own copies may bind to), and the update key and web host it was built with.
vst3_binary="VST3/$product.vst3/Contents/$arch-linux/$product.so"
lv2_binary="LV2/$product.lv2/lib$product.so"
binaries=("$vst3_binary" "$lv2_binary" bin/nimbus-vocals bin/nimbus-render)
exports_of() {
    case $1 in
        "$vst3_binary") echo "GetPluginFactory ModuleEntry ModuleExit" ;;
        "$lv2_binary") echo "lv2_descriptor lv2ui_descriptor" ;;
        *) echo "" ;;
    esac
}
# The bytes as " e7 af 96 ...", so that a byte pattern can only match whole bytes.
bytes() { od -An -v -tx1 | tr -s ' \n' '  '; }
key_bytes=" $(echo "$key" | sed 's/../& /g')"
development_bytes=" $(echo "$development_key" | sed 's/../& /g')"
carries_host() { # binary host: the host as a string of its own or at the end of an address
    strings -a "$1" | grep -E "(^|://)${2//./\\.}$" >/dev/null # (grep -q would cut strings' output short)
}
echo "Packed binaries (exports; update key; web host):"
for binary in "${binaries[@]}"; do
    file="$top/$binary"
    exported=$(nm -D --defined-only "$file" | awk '{ print $NF }' | LC_ALL=C sort | xargs)
    [ "$exported" = "$(exports_of "$binary")" ] || fail "  $binary exports more than its entry points: $exported"
    bytes <"$file" >"$work/bytes"
    grep -qF -- "$key_bytes" "$work/bytes" || fail "  $binary does not carry the update key $key"
    carries_host "$file" "$host" || fail "  $binary does not carry the web host $host"
    if [ "$key" != "$development_key" ]; then
        ! grep -qF -- "$development_bytes" "$work/bytes" || fail "  $binary carries the development key"
        ! carries_host "$file" "$default_web_host" || fail "  $binary carries the default web host $default_web_host"
    fi
    echo "  $binary: ${exported:-nothing}; $key; $host"
done

bash "$here/install-test.sh" "$top"

export PATH="$home/.local/bin:$PATH"
HOME="$home" sh "$top/install.sh" >/dev/null
HOME="$home" sh "$top/install.sh" >/dev/null # again, over the installed version
installed=("$home/.vst3/$product.vst3" "$home/.lv2/$product.lv2" "$home/.local/bin/nimbus-vocals" "$home/.local/bin/nimbus-render")
for f in "${installed[@]}"; do
    [ -e "$f" ] || fail "install: $f is missing"
done

# Only the C library, the dynamic loader, the system's unwinder and ALSA may remain.
allowed='^(linux-vdso\.so\.1|libc\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libasound\.so\.2|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|/lib64/ld-linux-x86-64\.so\.2|ld-linux-[a-z0-9_-]+\.so\.[0-9])$'
echo "Shared libraries the installed binaries need (ldd):"
failed=0
while IFS= read -r -d '' binary; do
    needs=$(ldd "$binary" | awk '{ print $1 }' | sort -u)
    echo "  ${binary#"$home/"}: $(echo "$needs" | tr '\n' ' ')"
    if ldd "$binary" | grep -q 'not found'; then echo "    a library is not found"; failed=1; fi
    for lib in $needs; do
        [[ "$lib" =~ $allowed ]] || { echo "    not every desktop has $lib"; failed=1; }
    done
done < <(find "$home" -type f \( -name '*.so' -o -perm -u+x \) -print0)
[ "$failed" -eq 0 ] || exit 1

# Loads the bundles in HOME's ~/.vst3 and ~/.lv2, with the settings and caches in temporary
# folders. A sanitizer-built loader checks memory errors but not leaks: the framework's LV2 host
# (lilv) leaks the plug-in class list of every search, which is not this product's to fix.
load_from() { # home
    HOME="$1" NIMBUS_ARCHIVE_HOME="$1" XDG_CONFIG_HOME="$work/xdg/config" XDG_CACHE_HOME="$work/xdg/cache" \
        XDG_DATA_HOME="$work/xdg/data" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" xvfb-run -a "$loader"
}
load_from "$home"

# The update flow downloads, verifies and hands off this very archive.
HOME="$home" XDG_CACHE_HOME="$work/xdg/cache" NIMBUS_TEST_ARCHIVE="$archive" "$flow" \
    --gtest_filter='UpdateFlow.NewerVersionIsDownloadedVerifiedAndHandedOff'

HOME="$home" sh "$top/install.sh" --uninstall >/dev/null
for f in "${installed[@]}"; do
    [ ! -e "$f" ] || fail "uninstall: $f is still there"
done

# The Debian package.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = nimbus-vocals ] && [ "$(field Version)" = "$deb_version" ] &&
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "deb: wrong name, version or architecture"
[[ "$(field Depends)" == *"libc6 (>= "* ]] || fail "deb: Depends names no C library: $(field Depends)"
lint=0
report=$(lintian --fail-on error "$deb" 2>&1) || lint=$?
echo "lintian $(basename "$deb"):"
report=$(sed -e '/^running with root privileges/d' -e 's/^/  /' <<<"$report")
echo "${report:-  no error and no warning}"
[ "$lint" -eq 0 ] || fail "deb: lintian reports an error"
root="$work/deb"
dpkg-deb -x "$deb" "$root"
for pair in "usr/lib/vst3/$product.vst3:VST3/$product.vst3" "usr/lib/lv2/$product.lv2:LV2/$product.lv2" \
    "usr/bin/nimbus-vocals:bin/nimbus-vocals" "usr/bin/nimbus-render:bin/nimbus-render"; do
    diff -r "$root/${pair%%:*}" "$top/${pair#*:}" >/dev/null || fail "deb: ${pair%%:*} differs from the archive's ${pair#*:}"
done
for f in usr/share/applications/nimbus-vocals.desktop usr/share/icons/hicolor/256x256/apps/nimbus-vocals.png \
    usr/share/doc/nimbus-vocals/copyright usr/share/doc/nimbus-vocals/THIRD-PARTY-NOTICES.txt.gz \
    usr/share/man/man1/nimbus-vocals.1.gz usr/share/man/man1/nimbus-render.1.gz; do
    [ -s "$root/$f" ] || fail "deb: $f is missing"
done
# The loader looks in HOME's plug-in folders, which come before the system's: a copy installed in
# /usr/lib cannot stand in for the unpacked one.
mkdir -p "$work/deb-home"
ln -s "$root/usr/lib/vst3" "$work/deb-home/.vst3"
ln -s "$root/usr/lib/lv2" "$work/deb-home/.lv2"
load_from "$work/deb-home"

echo "Archive check passed: $(basename "$archive") and $(basename "$deb")"
