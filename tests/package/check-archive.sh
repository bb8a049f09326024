#!/usr/bin/env bash
# Checks a release archive the way a user meets it: unpacks it, runs its install.sh into a temporary
# HOME (twice: updating over an installed version must work), checks with ldd that every binary
# needs only libraries every Linux desktop has, loads both installed bundles through the framework's
# hosting classes, runs the update flow against the archive itself, and uninstalls.
# Usage: bash tests/package/check-archive.sh ARCHIVE LOADER FLOW_TESTS
#   ARCHIVE     out/NimbusVocals-<version>-linux-<arch>.tar.gz
#   LOADER      a built nimbus_archive_load (any tree with plug-in hosting, e.g. build-asan/tests/package/)
#   FLOW_TESTS  a built nimbus_tests_updateflow (e.g. build/tests/)
set -euo pipefail
usage="usage: check-archive.sh ARCHIVE LOADER FLOW_TESTS"
archive=$(realpath "${1:?$usage}")
loader=$(realpath "${2:?$usage}")
flow=$(realpath "${3:?$usage}")
product="Aerolume Nimbus Vocal Effect"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home" "$work/unpacked"

tar -xzf "$archive" -C "$work/unpacked"
top=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d)
[ "$(find "$work/unpacked" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] || { echo "archive: more than one top folder"; exit 1; }
[ "$(basename "$top").tar.gz" = "$(basename "$archive")" ] || { echo "archive: top folder is not named after it"; exit 1; }
for f in install.sh README.md "VST3/$product.vst3" "LV2/$product.lv2/manifest.ttl" bin/nimbus-vocals bin/nimbus-render; do
    [ -e "$top/$f" ] || { echo "archive: $f is missing"; exit 1; }
done

HOME="$home" sh "$top/install.sh" >/dev/null
HOME="$home" sh "$top/install.sh" >/dev/null # again, over the installed version
installed=("$home/.vst3/$product.vst3" "$home/.lv2/$product.lv2" "$home/.local/bin/nimbus-vocals" "$home/.local/bin/nimbus-render")
for f in "${installed[@]}"; do
    [ -e "$f" ] || { echo "install: $f is missing"; exit 1; }
done
[ -z "$(find "$home" -name '.*.new')" ] || { echo "install: left temporary copies behind"; exit 1; }

# Only the C library, the dynamic loader and ALSA may remain.
allowed='^(linux-vdso\.so\.1|libc\.so\.6|libm\.so\.6|libasound\.so\.2|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|/lib64/ld-linux-x86-64\.so\.2|ld-linux-[a-z0-9_-]+\.so\.[0-9])$'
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

# A sanitizer-built loader checks memory errors but not leaks: the framework's LV2 host (lilv) leaks
# the plug-in class list of every search, which is not this product's to fix.
HOME="$home" NIMBUS_ARCHIVE_HOME="$home" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    xvfb-run -a "$loader"

# The update flow downloads, verifies and hands off this very archive.
NIMBUS_TEST_ARCHIVE="$archive" "$flow" \
    --gtest_filter='UpdateFlow.NewerVersionIsDownloadedVerifiedAndHandedOff'

HOME="$home" sh "$top/install.sh" --uninstall >/dev/null
for f in "${installed[@]}"; do
    [ ! -e "$f" ] || { echo "uninstall: $f is still there"; exit 1; }
done
echo "Archive check passed: $(basename "$archive")"
