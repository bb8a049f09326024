#!/usr/bin/env bash
# Builds the Linux release from one set of portable binaries:
#   out/NimbusVocals-<version>-linux-<arch>.tar.gz  the VST3 and LV2 bundles, the Standalone app, the
#       renderer, install.sh, the user's README (packaging/README-linux.txt), the licence and the
#       third-party notices;
#   out/nimbus-vocals_<version>_<debian arch>.deb    the same binaries for Debian and Ubuntu (files
#       in packaging/deb/).
# Prints both files' sizes and SHA-256, the oldest C library the binaries run on (the update list's
# "min_os" for Linux) and, for a release, the platform entry to put in the update list.
#
# Usage: bash scripts/package.sh --public-key HEX --web-host HOST   a release, built in build-release/
#        bash scripts/package.sh                                    a test build, in build/
#   --public-key HEX  the public half of the maintainers' release key (nimbus-update-sign pubkey
#                     SECRET_FILE prints it); never the development key.
#   --web-host HOST   the maker's web host (update list, downloads, manual); never a reserved name
#                     such as orvane.example.
#   Without them the binaries carry the development key and the default host, and the files are
#   named ...-linux-<arch>-TEST.tar.gz and nimbus-vocals_<version>~test_<arch>.deb: for checking
#   only, never to be published (no update list can ever be signed for that key).
set -euo pipefail
cd "$(dirname "$0")/.."
source packaging/release-settings.sh

refuse() {
    echo "package: $*" >&2
    exit 2
}

key=""
host=""
while [ $# -gt 0 ]; do
    case "$1" in
        --public-key)
            [ $# -ge 2 ] || refuse "--public-key needs the release key's 64 hex digits."
            key=${2,,}
            shift 2
            ;;
        --web-host)
            [ $# -ge 2 ] || refuse "--web-host needs the maker's host name."
            host=${2,,}
            shift 2
            ;;
        *)
            echo "usage: bash scripts/package.sh [--public-key HEX --web-host HOST]" >&2
            exit 2
            ;;
    esac
done

if [ -n "$key$host" ]; then
    [ -n "$key" ] && [ -n "$host" ] || refuse "a release needs both --public-key and --web-host."
    [[ "$key" =~ ^[0-9a-f]{64}$ ]] || refuse "the public key must be 64 hex digits."
    [ "$key" != "$development_key" ] ||
        refuse "that is the development key, which no update list can ever be signed for; give the release key's public half."
    valid_host "$host" || refuse "the web host must be a bare host name such as nimbus.example.com (no scheme, port or path)."
    ! reserved_host "$host" || refuse "$host is a reserved name that never reaches the maker's site; give the real web host."
    build=build-release
    test_suffix=""
else
    key=$development_key
    host=$default_web_host
    build=build
    test_suffix="-TEST"
fi

version=$(head -n 1 VERSION | tr -d '[:space:]')
arch=$(${CXX:-c++} -dumpmachine | cut -d- -f1)
deb_arch=$(dpkg --print-architecture)
platform="linux-$arch"
name="NimbusVocals-$version-$platform$test_suffix"
deb_version=$version${test_suffix:+~test}
deb_name="nimbus-vocals_${deb_version}_$deb_arch.deb"
product="Aerolume Nimbus Vocal Effect"

# CMake's and the compiler's warnings reach the terminal; their progress lines do not.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNIMBUS_PORTABLE_BINARIES=ON \
    -DNIMBUS_UPDATE_PUBLIC_KEY="$key" -DNIMBUS_WEB_HOST="$host" >/dev/null
cmake --build "$build" -j2 --target NimbusVocals_VST3 NimbusVocals_LV2 NimbusVocals_Standalone nimbus-render >/dev/null

artefacts="$build/NimbusVocals_artefacts/Release"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/$name"
mkdir -p "$root/VST3" "$root/LV2" "$root/bin"

cp -R "$artefacts/VST3/$product.vst3" "$root/VST3/"
cp -R "$artefacts/LV2/$product.lv2" "$root/LV2/"
cp "$artefacts/Standalone/$product" "$root/bin/nimbus-vocals"
cp "$build/tools/nimbus-render" "$root/bin/nimbus-render"
binaries=("$root/bin/"* "$root/VST3/$product.vst3/Contents/$arch-linux/"*.so "$root/LV2/$product.lv2/"*.so)
strip --strip-unneeded --remove-section=.comment "${binaries[@]}"
cp scripts/archive-install.sh "$root/install.sh"
chmod 755 "$root/install.sh" "$root/bin/"*
glibc=$(objdump -T "${binaries[@]}" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)

# The same bytes for the same tree: fixed order, owners and times, no gzip time stamp.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fill_in() { # template on stdin
    sed -e "s/@VERSION@/$deb_version/g" -e "s/@GLIBC@/$glibc/g" -e "s/@WEB_HOST@/$host/g" -e "s/@ARCH@/$deb_arch/g" \
        -e "s/@DATE@/$(LC_ALL=C date -u -R -d "@$stamp")/g" -e "s/@DATE_SHORT@/$(date -u +%Y-%m-%d -d "@$stamp")/g"
}
fill_in <packaging/README-linux.txt >"$root/README-linux.txt"

missing=()
for file in LICENSE resources/notices/THIRD-PARTY-NOTICES.txt; do
    if [ -f "$file" ]; then cp "$file" "$root/"; else missing+=("$file"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
    [ -z "$test_suffix" ] && refuse "a release needs ${missing[*]}."
    echo "package: note: ${missing[*]} not in the tree yet, left out of this test archive" >&2
fi

mkdir -p out
archive="out/$name.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$stage" -cf - "$name" | gzip -9n >"$archive"

# The Debian package, in the layout dpkg-shlibdeps expects (debian/<package>).
make_deb() {
    local deb="$stage/debian/nimbus-vocals" doc="usr/share/doc/nimbus-vocals"
    mkdir -p "$deb/DEBIAN" "$deb/usr/lib/vst3" "$deb/usr/lib/lv2" "$deb/usr/bin" "$deb/usr/share/applications" \
        "$deb/usr/share/icons/hicolor/256x256/apps" "$deb/usr/share/man/man1" "$deb/$doc" "$deb/usr/share/lintian/overrides"
    cp -R "$root/VST3/$product.vst3" "$deb/usr/lib/vst3/"
    cp -R "$root/LV2/$product.lv2" "$deb/usr/lib/lv2/"
    cp "$root/bin/nimbus-vocals" "$root/bin/nimbus-render" "$deb/usr/bin/"
    cp packaging/deb/nimbus-vocals.desktop "$deb/usr/share/applications/"
    cp packaging/deb/nimbus-vocals.png "$deb/usr/share/icons/hicolor/256x256/apps/"
    for page in nimbus-vocals nimbus-render; do
        fill_in <"packaging/deb/$page.1" | gzip -9n >"$deb/usr/share/man/man1/$page.1.gz"
    done
    fill_in <packaging/deb/copyright >"$deb/$doc/copyright"
    fill_in <packaging/deb/changelog | gzip -9n >"$deb/$doc/changelog.gz"
    [ ! -f "$root/THIRD-PARTY-NOTICES.txt" ] || gzip -9n <"$root/THIRD-PARTY-NOTICES.txt" >"$deb/$doc/THIRD-PARTY-NOTICES.txt.gz"
    cp packaging/deb/lintian-overrides "$deb/usr/share/lintian/overrides/nimbus-vocals"

    find "$deb" -type d -exec chmod 755 {} +
    find "$deb" -type f -exec chmod 644 {} +
    chmod 755 "$deb/usr/bin/"*
    printf 'Source: nimbus-vocals\n\nPackage: nimbus-vocals\nArchitecture: %s\n' "$deb_arch" >"$stage/debian/control"
    local depends
    depends=$(cd "$stage" && dpkg-shlibdeps -O debian/nimbus-vocals/usr/bin/* debian/nimbus-vocals/usr/lib/*/*/*.so \
        debian/nimbus-vocals/usr/lib/vst3/*/Contents/*/*.so | sed -n 's/^shlibs:Depends=//p')
    [ -n "$depends" ] || refuse "dpkg-shlibdeps found no dependencies for the binaries."
    (cd "$deb" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$deb/DEBIAN/md5sums"
    fill_in <packaging/deb/control | sed -e "s/@DEPENDS@/$depends/" \
        -e "s/@INSTALLED_SIZE@/$(du -sk --apparent-size "$deb/usr" | cut -f1)/" >"$deb/DEBIAN/control"
    chmod 644 "$deb/DEBIAN/"*
    find "$deb" -exec touch -h -d "@$stamp" {} +
    SOURCE_DATE_EPOCH=$stamp dpkg-deb --root-owner-group -Zxz -z9 --build "$deb" "out/$deb_name" >/dev/null
}
make_deb

size=$(stat -c %s "$archive")
sha=$(sha256sum "$archive" | cut -d' ' -f1)
echo "Archive:  $PWD/$archive"
echo "Size:     $size bytes"
echo "SHA-256:  $sha"
echo "Debian:   $PWD/out/$deb_name"
echo "Size:     $(stat -c %s "out/$deb_name") bytes"
echo "SHA-256:  $(sha256sum "out/$deb_name" | cut -d' ' -f1)"
echo "Needs:    glibc $glibc or later"
echo "Web host: $host"
if [ -n "$test_suffix" ]; then
    echo "Key:      the development key -- a TEST build, never to be published"
    exit 0
fi
echo "Key:      $key"
cat <<JSON
Update list entry ("platforms" of "NimbusVocals"):
  "$platform": {
    "url": "https://<download host>/<path>/$name.tar.gz",
    "size": $size,
    "sha256": "$sha",
    "min_os": "$glibc"
  }
JSON
