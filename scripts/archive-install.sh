#!/bin/sh
# Installs Aerolume Nimbus Vocal Effect from this folder for the current user:
#   VST3 bundle -> ~/.vst3, LV2 bundle -> ~/.lv2, nimbus-vocals (Standalone) and nimbus-render
#   -> ~/.local/bin. Replaces an earlier version; nothing outside those folders is touched.
# Usage: ./install.sh            install or update
#        ./install.sh --uninstall remove what install.sh put there
# Close your DAW first: a plug-in that is in use cannot be replaced.
set -eu

product="Aerolume Nimbus Vocal Effect"
here=$(cd "$(dirname "$0")" && pwd)
: "${HOME:?HOME is not set}"
vst3="$HOME/.vst3"
lv2="$HOME/.lv2"
bin="$HOME/.local/bin"

# Copies a bundle next to its place first, then swaps it in, so a failed copy leaves the old one.
replace_bundle() { # source folder, destination folder
    name=$(basename "$1")
    mkdir -p "$2"
    rm -rf "$2/.$name.new"
    cp -R "$1" "$2/.$name.new"
    rm -rf "$2/$name"
    mv "$2/.$name.new" "$2/$name"
}

case "${1:-}" in
    --uninstall)
        rm -rf "$vst3/$product.vst3" "$lv2/$product.lv2"
        rm -f "$bin/nimbus-vocals" "$bin/nimbus-render"
        echo "$product removed."
        exit 0
        ;;
    "") ;;
    *)
        echo "usage: ./install.sh [--uninstall]" >&2
        exit 2
        ;;
esac

replace_bundle "$here/VST3/$product.vst3" "$vst3"
replace_bundle "$here/LV2/$product.lv2" "$lv2"
mkdir -p "$bin"
for tool in nimbus-vocals nimbus-render; do
    cp "$here/bin/$tool" "$bin/.$tool.new"
    chmod 755 "$bin/.$tool.new"
    mv "$bin/.$tool.new" "$bin/$tool"
done

echo "$product installed:"
echo "  VST3:       $vst3/$product.vst3"
echo "  LV2:        $lv2/$product.lv2"
echo "  Standalone: $bin/nimbus-vocals"
echo "  Renderer:   $bin/nimbus-render"
echo "Restart your DAW (or rescan its plug-ins) to use the new version."
