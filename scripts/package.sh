#!/usr/bin/env bash
# Builds the Linux release archive out/NimbusVocals-<version>-linux-<arch>.tar.gz: the VST3 and LV2
# bundles, the Standalone app, the renderer, install.sh, the README, the licence and the third-party
# notices. Prints the archive's size and SHA-256, the oldest C library its binaries run on (the
# update list's "min_os" for Linux) and the platform entry to put in the update list.
#
# Usage: bash scripts/package.sh [--public-key HEX]
#   --public-key HEX  the public half of the maintainers' release key (nimbus-update-sign pubkey
#                     SECRET_FILE prints it); the release is built in build-release/.
#   without it        the development key, in the usual release tree build/: for test archives only,
#                     never to be published (no update list can ever be signed for that key).
set -euo pipefail
cd "$(dirname "$0")/.."

key=""
while [ $# -gt 0 ]; do
    case "$1" in
        --public-key) key=${2:?--public-key needs 64 hex digits}; shift 2 ;;
        *) echo "usage: bash scripts/package.sh [--public-key HEX]" >&2; exit 2 ;;
    esac
done

if [ -n "$key" ]; then
    if ! [[ "$key" =~ ^[0-9a-fA-F]{64}$ ]]; then
        echo "package: the public key must be 64 hex digits" >&2
        exit 2
    fi
    build=build-release
else
    build=build
fi

version=$(head -n 1 VERSION | tr -d '[:space:]')
arch=$(${CXX:-c++} -dumpmachine | cut -d- -f1)
platform="linux-$arch"
name="NimbusVocals-$version-$platform"

configure=(-DCMAKE_BUILD_TYPE=Release -DNIMBUS_PORTABLE_BINARIES=ON)
[ -n "$key" ] && configure+=(-DNIMBUS_UPDATE_PUBLIC_KEY="$key")
cmake -S . -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j2 --target NimbusVocals_VST3 NimbusVocals_LV2 NimbusVocals_Standalone nimbus-render >/dev/null

product="Aerolume Nimbus Vocal Effect"
artefacts="$build/NimbusVocals_artefacts/Release"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/$name"
mkdir -p "$root/VST3" "$root/LV2" "$root/bin"

cp -R "$artefacts/VST3/$product.vst3" "$root/VST3/"
cp -R "$artefacts/LV2/$product.lv2" "$root/LV2/"
cp "$artefacts/Standalone/$product" "$root/bin/nimbus-vocals"
cp "$build/tools/nimbus-render" "$root/bin/nimbus-render"
strip --strip-unneeded "$root/bin/"* "$root/VST3/$product.vst3/Contents/$arch-linux/"*.so "$root/LV2/$product.lv2/"*.so
cp scripts/archive-install.sh "$root/install.sh"
chmod 755 "$root/install.sh" "$root/bin/"*
cp README.md "$root/"

missing=()
for file in LICENSE resources/notices/THIRD-PARTY-NOTICES.txt; do
    if [ -f "$file" ]; then cp "$file" "$root/"; else missing+=("$file"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
    [ -n "$key" ] && { echo "package: a release needs ${missing[*]}" >&2; exit 1; }
    echo "package: note: ${missing[*]} not in the tree yet, left out of this test archive" >&2
fi

# The same bytes for the same tree: fixed order, owners and times, no gzip time stamp.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 0)
mkdir -p out
archive="out/$name.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$stage" -cf - "$name" | gzip -9n >"$archive"

size=$(stat -c %s "$archive")
sha=$(sha256sum "$archive" | cut -d' ' -f1)
glibc=$(objdump -T "$root/bin/"* "$root/VST3/$product.vst3/Contents/$arch-linux/"*.so "$root/LV2/$product.lv2/"*.so |
    grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)

echo "Archive:  $PWD/$archive"
echo "Size:     $size bytes"
echo "SHA-256:  $sha"
echo "Needs:    glibc $glibc or later"
[ -z "$key" ] && echo "Key:      the development key -- a test archive, not for publishing"
cat <<JSON
Update list entry ("platforms" of "NimbusVocals"):
  "$platform": {
    "url": "https://<download host>/<path>/$name.tar.gz",
    "size": $size,
    "sha256": "$sha",
    "min_os": "$glibc"
  }
JSON
