# The two release build settings' development defaults, read from the build files that set them,
# and the host names no release may carry. Sourced (bash) by scripts/package.sh and
# tests/package/check-archive.sh.
release_source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
development_key=$(sed -n 's/^set(NIMBUS_DEVELOPMENT_UPDATE_KEY "\([0-9a-f]*\)")$/\1/p' \
    "$release_source_dir/cmake/NimbusRelease.cmake")
default_web_host=$(sed -n 's/^set(NIMBUS_WEB_HOST "\([^"]*\)" CACHE .*/\1/p' "$release_source_dir/CMakeLists.txt")
if [ ${#development_key} -ne 64 ] || [ -z "$default_web_host" ]; then
    echo "release settings: cannot read the development key or the default web host from the build files" >&2
    exit 1
fi

# Names reserved for examples, tests and the local network (RFC 2606, RFC 6761, RFC 6762): they
# never reach the maker's site.
reserved_host() { # host
    [[ "$1" =~ (^|\.)(example|invalid|localhost|test|local)$ || "$1" =~ ^example\.(com|net|org)$ ]]
}

valid_host() { # host: a bare host name, no scheme, port or path
    [[ "$1" =~ ^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$ ]]
}
