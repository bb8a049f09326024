#!/usr/bin/env bash
# Re-downloads the DM Sans Regular and Bold TTFs (and their OFL licence text)
# from the pinned npm package, checks them against resources/DMSans.sha256 and
# installs them into resources/. The build never runs this: the files are
# committed so that building needs no network.
set -euo pipefail
cd "$(dirname "$0")/.."

package="@expo-google-fonts/dm-sans"
version="0.4.2"
dest="resources"
sums="$PWD/$dest/DMSans.sha256"

command -v npm >/dev/null || { echo "fetch-fonts: npm is needed (Debian package npm)" >&2; exit 1; }
[ -f "$sums" ] || { echo "fetch-fonts: $sums is missing" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

(cd "$tmp" && npm pack --silent "$package@$version" >/dev/null)
tarball="$tmp/expo-google-fonts-dm-sans-$version.tgz"
[ -f "$tarball" ] || { echo "fetch-fonts: npm pack gave no $tarball" >&2; exit 1; }

tar -xzf "$tarball" -C "$tmp" \
    package/400Regular/DMSans_400Regular.ttf \
    package/700Bold/DMSans_700Bold.ttf \
    package/LICENSE_FONT

# Stage under the names the editor looks up, check, and only then install.
mkdir "$tmp/stage"
cp "$tmp/package/400Regular/DMSans_400Regular.ttf" "$tmp/stage/DMSans-Regular.ttf"
cp "$tmp/package/700Bold/DMSans_700Bold.ttf" "$tmp/stage/DMSans-Bold.ttf"
cp "$tmp/package/LICENSE_FONT" "$tmp/stage/DMSans-OFL.txt"

if ! (cd "$tmp/stage" && sha256sum --quiet --strict -c "$sums"); then
    echo "fetch-fonts: checksums differ from $sums; nothing installed" >&2
    exit 1
fi

cp "$tmp/stage/DMSans-Regular.ttf" "$tmp/stage/DMSans-Bold.ttf" "$tmp/stage/DMSans-OFL.txt" "$dest/"
echo "fetch-fonts: installed DM Sans Regular and Bold ($package $version) into $dest/"
