#!/usr/bin/env bash
# Configures and builds the release tree in build/ (plug-ins, renderer, tests, benchmarks).
# Extra arguments are passed to the build step (for example --target nimbus-render).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 "$@"
