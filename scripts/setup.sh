#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent; prints nothing when everything is already installed.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake pkg-config ccache git
    # the framework and the libraries the product links
    juce-modules-source juce-tools librubberband-dev libsodium-dev
    libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libgl-dev zlib1g-dev libpng-dev libjpeg-dev
    # static archives the portable release binaries link (FreeType's Brotli decoder)
    libbrotli-dev
    # tests, benchmarks and host checks
    googletest libgtest-dev libbenchmark-dev lv2-dev lilv-utils xvfb xauth valgrind
    # the update flow's tests: a server with a certificate no one trusts
    openssl
    # the Debian package: its dependencies and its check
    dpkg-dev lintian
    # the demo vocal
    espeak-ng sox
)

bash "$(dirname "$0")/install-packages.sh" setup "${packages[@]}"
