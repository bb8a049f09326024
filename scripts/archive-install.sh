#!/bin/sh
# Installs Aerolume Nimbus Vocal Effect from this folder for the current user:
#   VST3 bundle -> ~/.vst3, LV2 bundle -> ~/.lv2, nimbus-vocals (Standalone) and nimbus-render
#   -> ~/.local/bin. Replaces an earlier version; nothing outside those folders is touched.
# Usage: ./install.sh             install or update
#        ./install.sh --uninstall remove what install.sh put there
# Close your DAW first: a plug-in that is in use cannot be replaced.
#
# Whatever already sits in those folders is never written through: every temporary name is made
# fresh by mktemp inside its target folder, and a final name is replaced by renaming, which replaces
# a link instead of following it. Everything is copied before anything is replaced, and when a
# replacement fails the earlier version is put back, so a failed install changes nothing.
set -eu
unset CDPATH

product="Aerolume Nimbus Vocal Effect"
items="vst3 lv2 nimbus-vocals nimbus-render"

fail() {
    echo "install.sh: $*" >&2
    exit 1
}

# The last part of a tool's error message ("Permission denied", "No space left on device").
reason() { printf '%s' "${1##*: }"; }

exists() { [ -e "$1" ] || [ -L "$1" ]; }

case "${1:-}" in
    "" | --uninstall) ;;
    *)
        echo "usage: ./install.sh [--uninstall]" >&2
        exit 2
        ;;
esac

[ -n "${HOME:-}" ] || fail "HOME is not set; run install.sh as the user to install for."
case $HOME in
    /*) ;;
    *) fail "HOME ($HOME) is not an absolute path; run install.sh as the user to install for." ;;
esac
[ -d "$HOME" ] || fail "the home folder $HOME does not exist."
[ -O "$HOME" ] || fail "$HOME belongs to another user; run install.sh as that user, without sudo."

here=$(cd -P -- "$(dirname -- "$0")" && pwd -P)
vst3="$HOME/.vst3"
lv2="$HOME/.lv2"
bin="$HOME/.local/bin"

# Each item by its key: where it comes from, the folder it goes to, its name there and the
# temporary folder (inside that folder) it is copied to first. The folders' own keys are vst3, lv2
# and bin.
stage_vst3=""
stage_lv2=""
stage_bin=""
source_of() {
    case $1 in
        vst3) echo "$here/VST3/$product.vst3" ;;
        lv2) echo "$here/LV2/$product.lv2" ;;
        *) echo "$here/bin/$1" ;;
    esac
}
folder_of() {
    case $1 in
        vst3) echo "$vst3" ;;
        lv2) echo "$lv2" ;;
        *) echo "$bin" ;;
    esac
}
name_of() {
    case $1 in
        vst3) echo "$product.vst3" ;;
        lv2) echo "$product.lv2" ;;
        *) echo "$1" ;;
    esac
}
stage_of() {
    case $1 in
        vst3) echo "$stage_vst3" ;;
        lv2) echo "$stage_lv2" ;;
        *) echo "$stage_bin" ;;
    esac
}

# A copy can go only if every folder in it can be changed: the first one that cannot, if any.
locked_folder() { # path
    [ -d "$1" ] && [ ! -L "$1" ] || return 0
    find "$1" -type d ! \( -readable -writable -executable \) -print 2>/dev/null | head -n 1
}
check_removable() { # path
    locked=$(locked_folder "$1")
    [ -z "$locked" ] ||
        fail "$locked is read-only, so nothing was changed; make it writable (chmod -R u+w) or remove it, then run install.sh again."
}

# Temporary copies left in a folder by an interrupted run of this script, or by earlier versions of
# it (".<name>.new"): hosts load a hidden bundle too (LV2 hosts skip only "." and "..").
remove_leftovers() { # folder
    set -- "$1" "$1/.nimbus-install".*
    folder=$1
    shift
    for key in $items; do
        [ "$(folder_of "$key")" = "$folder" ] && set -- "$@" "$folder/.$(name_of "$key").new"
    done
    for path in "$@"; do
        exists "$path" || continue
        [ -z "$(locked_folder "$path")" ] || fail "the leftover $path is read-only; make it writable (chmod -R u+w) or remove it."
        err=$(rm -rf -- "$path" 2>&1) || fail "could not remove the leftover $path ($(reason "$err"))."
    done
}

uninstall_all() {
    for key in $items; do
        path="$(folder_of "$key")/$(name_of "$key")"
        exists "$path" || continue
        [ -w "$(folder_of "$key")" ] ||
            fail "$(folder_of "$key") is read-only, so nothing was removed; make it writable, then run install.sh --uninstall again."
        check_removable "$path"
    done
    removed=no
    for key in $items; do
        path="$(folder_of "$key")/$(name_of "$key")"
        exists "$path" || continue
        err=$(rm -rf -- "$path" 2>&1) || fail "could not remove $path ($(reason "$err"))."
        removed=yes
    done
    for folder in "$vst3" "$lv2" "$bin"; do
        [ ! -d "$folder" ] || remove_leftovers "$folder"
    done
    if [ "$removed" = yes ]; then
        echo "$product removed."
    else
        echo "$product was not installed here; nothing to remove."
    fi
}

# What a failed install undoes, in reverse: the items already swapped get their earlier version
# back, the temporary folders go, and so do the folders this run made.
phase=prepare
swapped=""
made=""
made_local=""
finish() {
    status=$?
    trap - EXIT
    set +e
    kept=""
    if [ "$status" -ne 0 ] && [ "$phase" = swap ]; then
        reversed=""
        for key in $swapped; do reversed="$key $reversed"; done
        for key in $reversed; do
            final="$(folder_of "$key")/$(name_of "$key")"
            new="$(stage_of "$key")/new-$(name_of "$key")"
            old="$(stage_of "$key")/old-$(name_of "$key")"
            exists "$new" || rm -rf -- "$final"
            if exists "$old" && ! mv -T -- "$old" "$final" 2>/dev/null; then
                echo "install.sh: the earlier $final could not be put back; it is in $old." >&2
                kept="$kept $key"
            fi
        done
    fi
    for folder in vst3 lv2 bin; do
        stage=$(stage_of "$folder")
        for key in $kept; do [ "$(stage_of "$key")" != "$stage" ] || stage=""; done
        [ -z "$stage" ] || rm -rf -- "$stage"
    done
    if [ "$status" -ne 0 ]; then
        for folder in $made; do rmdir -- "$(folder_of "$folder")" 2>/dev/null; done
        [ -z "$made_local" ] || rmdir -- "$HOME/.local" 2>/dev/null
    fi
    exit "$status"
}

install_all() {
    for key in $items; do
        exists "$(source_of "$key")" ||
            fail "$(source_of "$key") is missing; unpack the whole archive and run install.sh from it."
    done
    trap finish EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP

    # Each folder, made if need be, must take new names; each earlier copy must be removable.
    if ! exists "$bin" && ! exists "$HOME/.local"; then made_local=yes; fi
    for key in vst3 lv2 bin; do
        folder=$(folder_of "$key")
        if ! exists "$folder"; then
            err=$(mkdir -p -- "$folder" 2>&1) ||
                fail "could not make the folder $folder ($(reason "$err")), so nothing was installed."
            made="$made $key"
        fi
        [ -d "$folder" ] || fail "$folder is not a folder, so nothing was installed; move it away, then run install.sh again."
        [ -w "$folder" ] && [ -x "$folder" ] ||
            fail "$folder is read-only, so nothing was installed; make it writable, then run install.sh again."
    done
    for key in $items; do
        check_removable "$(folder_of "$key")/$(name_of "$key")"
    done

    # Copies of everything next to their places, in folders only this run uses.
    for key in vst3 lv2 bin; do
        folder=$(folder_of "$key")
        stage=$(mktemp -d "$folder/.nimbus-install.XXXXXX" 2>&1) ||
            fail "could not write to $folder ($(reason "$stage")), so nothing was installed."
        case $key in
            vst3) stage_vst3=$stage ;;
            lv2) stage_lv2=$stage ;;
            bin) stage_bin=$stage ;;
        esac
    done
    for key in $items; do
        copy="$(stage_of "$key")/new-$(name_of "$key")"
        err=$(cp -R -- "$(source_of "$key")" "$copy" 2>&1 && chmod -R u+w -- "$copy" 2>&1) ||
            fail "could not copy $(name_of "$key") into $(folder_of "$key") ($(reason "$err")), so nothing was installed."
        case $key in vst3 | lv2) ;; *) chmod 755 -- "$copy" ;; esac
    done

    # The swap: each earlier version moves into the temporary folder and the copy takes its name.
    phase=swap
    for key in $items; do
        swapped="$swapped $key"
        final="$(folder_of "$key")/$(name_of "$key")"
        stage=$(stage_of "$key")
        if exists "$final"; then
            err=$(mv -T -- "$final" "$stage/old-$(name_of "$key")" 2>&1) ||
                fail "could not replace $final ($(reason "$err")), so the earlier version stays."
        fi
        err=$(mv -T -- "$stage/new-$(name_of "$key")" "$final" 2>&1) ||
            fail "could not replace $final ($(reason "$err")), so the earlier version stays."
    done
    phase=done

    for folder in "$vst3" "$lv2" "$bin"; do
        remove_leftovers "$folder"
    done

    echo "$product installed:"
    echo "  VST3:       $vst3/$product.vst3"
    echo "  LV2:        $lv2/$product.lv2"
    echo "  Standalone: $bin/nimbus-vocals"
    echo "  Renderer:   $bin/nimbus-render"
    echo "Restart your DAW (or rescan its plug-ins) to use the new version."
    case ":${PATH:-}:" in
        *":$bin:"* | *":$bin/:"*) ;;
        *) echo "install.sh: warning: $bin is not on your PATH; start the programs by their full path or add the folder to PATH." >&2 ;;
    esac
}

case "${1:-}" in
    --uninstall) uninstall_all ;;
    *) install_all ;;
esac
