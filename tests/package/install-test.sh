#!/usr/bin/env bash
# Runs the release archive's install.sh through the cases that could turn it against its user or
# leave a half-installed product: links planted at every temporary and final name, read-only
# targets, a failure in the middle of the swap, installing twice, spaces in HOME, CDPATH, no HOME.
# Each case runs in a fresh folder with its own HOME; afterwards nothing outside the target folders
# (~/.vst3, ~/.lv2, ~/.local/bin) may have changed, and a refused install or uninstall may not have
# changed anything at all.
# Usage: bash tests/package/install-test.sh [FOLDER]
#   FOLDER  an unpacked release archive (install.sh, VST3/, LV2/, bin/); without it a small
#           stand-in payload around scripts/archive-install.sh.
# Run as root, install.sh runs as the user "nobody", so that permissions mean what they mean for a
# user.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
product="Aerolume Nimbus Vocal Effect"

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
payload="$work/payload"
if [ $# -gt 0 ]; then
    cp -R "$1" "$payload"
else
    mkdir -p "$payload/VST3/$product.vst3/Contents/x86_64-linux" "$payload/LV2/$product.lv2" "$payload/bin"
    cp "$source_dir/scripts/archive-install.sh" "$payload/install.sh"
    echo "vst3 binary" >"$payload/VST3/$product.vst3/Contents/x86_64-linux/$product.so"
    echo "lv2 binary" >"$payload/LV2/$product.lv2/lib$product.so"
    echo "@prefix lv2: <http://lv2plug.in/ns/lv2core#> ." >"$payload/LV2/$product.lv2/manifest.ttl"
    printf '#!/bin/sh\necho standalone\n' >"$payload/bin/nimbus-vocals"
    printf '#!/bin/sh\necho renderer\n' >"$payload/bin/nimbus-render"
fi
chmod -R a+rX "$payload"

if [ "$(id -u)" -eq 0 ]; then
    as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
    owner=nobody:nogroup
else
    as_user() { "$@"; }
    owner=""
fi

vst3_final=".vst3/$product.vst3"
lv2_final=".lv2/$product.lv2"

# Everything under a folder, one line per entry: type, mode, size, link target and the contents'
# hash, and for files and links their time of change. Target folders are left out with
# --outside (the folders themselves included, as install.sh makes them).
snapshot() { # root [--outside home]
    local root=$1 prune=()
    if [ "${2:-}" = --outside ]; then
        prune=(\( -path "$3/.vst3" -o -path "$3/.lv2" -o -path "$3/.local" \) -prune -o)
    fi
    (cd "$root" && find . "${prune[@]}" -printf '%p\n' | LC_ALL=C sort | while IFS= read -r path; do
        if [ -L "$path" ]; then
            printf '%s link %s %s\n' "$path" "$(readlink "$path")" "$(stat -c %Z "$path")"
        elif [ -f "$path" ]; then
            printf '%s file %s %s %s\n' "$path" "$(stat -c '%a %s %Z' "$path")" "$(sha256sum <"$path" | cut -c1-16)" ""
        else
            printf '%s %s %s\n' "$path" "$(stat -c '%F %a' "$path")" ""
        fi
    done)
}

# One case's folder: a HOME with a space in its name, an "outside" folder that links point at, and
# an unrelated plug-in in ~/.lv2 that must survive everything.
new_case() {
    root="$work/case $1"
    home="$root/home of a user"
    outside="$root/outside"
    mkdir -p "$home/.lv2/Other Plugin.lv2" "$outside/bundle/Contents" "$outside/lv2 bundle" "$outside/payload"
    echo "another maker's plug-in" >"$home/.lv2/Other Plugin.lv2/manifest.ttl"
    echo "a file of the user's" >"$outside/notes.txt"
    echo "inside a linked folder" >"$outside/bundle/Contents/kept.txt"
    echo "inside another linked folder" >"$outside/lv2 bundle/manifest.ttl"
    [ -z "$owner" ] || chown -R "$owner" "$root"
}

# install.sh as the user would run it: from another folder, through a relative path, with CDPATH
# set to a folder holding one named like the archive's (a bare `cd` there would print its path).
# The set-up steps below may take HOME away, put ~/.local/bin on PATH or put a shim before mv.
run_install() { # [--uninstall]
    local env_home=() path="/usr/bin:/bin"
    [ "$run_home" = none ] || env_home=(HOME="$run_home")
    [ -z "$path_has_bin" ] || path="$home/.local/bin:$path"
    [ -z "$shim" ] || path="$shim:$path"
    (cd "$work" && as_user env -i "${env_home[@]}" PATH="$path" CDPATH="$outside" \
        sh "payload/install.sh" "$@" >"$root.out" 2>"$root.err")
}

installed_as_in_archive() {
    diff -r "$payload/VST3/$product.vst3" "$home/$vst3_final" >/dev/null &&
        diff -r "$payload/LV2/$product.lv2" "$home/$lv2_final" >/dev/null &&
        cmp -s "$payload/bin/nimbus-vocals" "$home/.local/bin/nimbus-vocals" &&
        cmp -s "$payload/bin/nimbus-render" "$home/.local/bin/nimbus-render" &&
        [ ! -L "$home/$vst3_final" ] && [ ! -L "$home/$lv2_final" ] && [ ! -L "$home/.local/bin/nimbus-render" ] &&
        [ "$(stat -c %a "$home/.local/bin/nimbus-render")" = 755 ]
}

leftovers() {
    find "$home/.vst3" "$home/.lv2" "$home/.local/bin" -mindepth 1 -maxdepth 1 \
        \( -name '.nimbus-install.*' -o -name '.*.new' \) 2>/dev/null
}

# The cases: a name, what is run, what must come out, and what is set up before.
#   installs  install.sh succeeds, the product is in place as in the archive, no temporary copy is
#             left, the unrelated plug-in is there and nothing outside the target folders changed;
#   refuses   install.sh fails with one sentence and nothing changed at all;
#   removes   install.sh --uninstall succeeds and leaves only the unrelated plug-in.
cases=(
    "fresh               install    installs -"
    "twice               install    installs install"
    "links-at-final      install    installs install links_at_final_names"
    "links-at-temporary  install    installs install links_at_temporary_names"
    "hidden-leftover     install    installs install hidden_leftover"
    "path-has-bin        install    installs path_has_bin"
    "lv2-read-only       install    refuses  install read_only_lv2_folder"
    "old-read-only       install    refuses  install read_only_old_bundle"
    "bin-read-only       install    refuses  install read_only_bin"
    "home-read-only      install    refuses  read_only_home"
    "swap-fails          install    refuses  install failing_mv"
    "no-home             install    refuses  no_home"
    "another-users-home  install    refuses  another_users_home"
    "uninstall           uninstall  removes  install links_at_temporary_names hidden_leftover"
    "uninstall-links     uninstall  removes  links_at_final_names"
    "uninstall-leftover  uninstall  removes  hidden_leftover"
    "uninstall-read-only uninstall  refuses  install read_only_lv2_folder"
)

install() { path_has_bin=yes run_install; }
path_has_bin() { path_has_bin=yes; }
no_home() { run_home=none; }
another_users_home() { run_home=/; }
links_at_final_names() {
    rm -rf "${home:?}/$vst3_final" "${home:?}/$lv2_final" "$home/.local/bin/nimbus-render" "$home/.local/bin/nimbus-vocals"
    mkdir -p "$home/.vst3" "$home/.local/bin"
    ln -s "$outside/bundle" "$home/$vst3_final"
    ln -s "$outside/lv2 bundle" "$home/$lv2_final"
    ln -s "$outside/notes.txt" "$home/.local/bin/nimbus-render"
    ln -s "$outside/notes.txt" "$home/.local/bin/nimbus-vocals"
}
links_at_temporary_names() {
    mkdir -p "$home/.vst3" "$home/.local/bin"
    ln -s "$outside/bundle" "$home/.vst3/.$product.vst3.new"
    ln -s "$outside/lv2 bundle" "$home/.lv2/.$product.lv2.new"
    ln -s "$outside/notes.txt" "$home/.local/bin/.nimbus-render.new"
    ln -s "$outside/notes.txt" "$home/.local/bin/.nimbus-vocals.new"
    for folder in .vst3 .lv2 .local/bin; do
        ln -s "$outside/bundle" "$home/$folder/.nimbus-install.AAAAAA"
        ln -s "$outside/notes.txt" "$home/$folder/.nimbus-install.BBBBBB"
    done
}
hidden_leftover() { # what the earlier install.sh left after a failed run: a bundle hosts still load
    cp -R "$payload/LV2/$product.lv2" "$home/.lv2/.$product.lv2.new"
    mkdir -p "$home/.vst3/.nimbus-install.CCCCCC/old-$product.vst3"
}
read_only_lv2_folder() { chmod 555 "$home/.lv2"; }
read_only_old_bundle() { chmod -R a-w "$home/$lv2_final"; }
read_only_bin() { chmod 555 "$home/.local/bin"; }
read_only_home() { chmod 555 "$home"; }
# A rename that fails once the VST3 is already swapped: the earlier version must come back.
failing_mv() {
    shim="$root/shim"
    mkdir -p "$shim"
    cat >"$shim/mv" <<EOF
#!/bin/sh
case "\$*" in *"new-$product.lv2"*) echo "mv: cannot move: Input/output error" >&2; exit 1 ;; esac
exec /bin/mv "\$@"
EOF
    chmod 755 "$shim/mv"
    [ -z "$owner" ] || chown -R "$owner" "$shim"
}

check_case() { # name action expectation set-up...
    local name=$1 action=$2 expect=$3
    shift 3
    shim="" path_has_bin="" run_home=""
    new_case "$name"
    run_home=$home
    for step in "$@"; do
        [ "$step" = - ] || "$step" || { echo "set-up step $step failed: $(cat "$root.err" 2>/dev/null)"; return 1; }
    done
    [ -z "$owner" ] || chown -R -h "$owner" "$root"
    local before_all before_outside status=0
    before_all=$(snapshot "$root")
    before_outside=$(snapshot "$root" --outside "./home of a user")

    if [ "$action" = uninstall ]; then run_install --uninstall || status=$?; else run_install || status=$?; fi

    case $expect in
        installs)
            [ "$status" -eq 0 ] || { echo "exit $status: $(cat "$root.err")"; return 1; }
            installed_as_in_archive || { echo "the installed product differs from the archive"; return 1; }
            [ -z "$(leftovers)" ] || { echo "temporary copies left: $(leftovers)"; return 1; }
            [ "$(snapshot "$root" --outside "./home of a user")" = "$before_outside" ] ||
                { echo "something outside the target folders changed:"; diff <(echo "$before_outside") <(snapshot "$root" --outside "./home of a user") | head; return 1; }
            if [ -n "$path_has_bin" ]; then
                [ ! -s "$root.err" ] || { echo "unexpected output on stderr: $(cat "$root.err")"; return 1; }
            else
                grep -q "is not on your PATH" "$root.err" || { echo "no warning about PATH"; return 1; }
            fi
            ;;
        refuses)
            [ "$status" -ne 0 ] || { echo "exit 0 where it must refuse"; return 1; }
            [ "$(wc -l <"$root.err")" -eq 1 ] && grep -qE '^install\.sh: .*\.$' "$root.err" ||
                { echo "not one sentence on stderr: $(cat "$root.err")"; return 1; }
            [ "$(snapshot "$root")" = "$before_all" ] ||
                { echo "a refused run changed something:"; diff <(echo "$before_all") <(snapshot "$root") | head; return 1; }
            ;;
        removes)
            [ "$status" -eq 0 ] || { echo "exit $status: $(cat "$root.err")"; return 1; }
            local rest
            rest=$(cd "$home" && find .vst3 .lv2 .local/bin -mindepth 1 2>/dev/null | LC_ALL=C sort | tr '\n' ' ')
            [ "$rest" = ".lv2/Other Plugin.lv2 .lv2/Other Plugin.lv2/manifest.ttl " ] ||
                { echo "left behind: $rest"; return 1; }
            [ "$(snapshot "$root" --outside "./home of a user")" = "$before_outside" ] ||
                { echo "something outside the target folders changed"; return 1; }
            ;;
    esac
    [ -e "$home/.lv2/Other Plugin.lv2/manifest.ttl" ] || { echo "the unrelated plug-in is gone"; return 1; }
    sed -n 1p "$root.err"
}

failed=0
for row in "${cases[@]}"; do
    read -r name action expect steps <<<"$row"
    # shellcheck disable=SC2086
    if detail=$(check_case "$name" "$action" "$expect" $steps 2>&1); then
        printf '  %-20s ok      %s\n' "$name" "$detail"
    else
        printf '  %-20s FAILED  %s\n' "$name" "$detail"
        failed=1
    fi
done
[ "$failed" -eq 0 ] || { echo "install.sh: hostile cases failed"; exit 1; }
echo "install.sh passed ${#cases[@]} hostile cases"
