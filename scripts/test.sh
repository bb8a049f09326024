#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the release
# suite (GUI tests under a virtual display), then the unit tests and the host
# test (which loads the release plug-ins) under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer,
# and last the release archive (installed into a temporary HOME, its binaries'
# libraries listed, both bundles loaded from there). In between, the shimmer's
# long tails (minutes of audio, too long for the suite) and the pitch voice
# under valgrind's memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNIMBUS_HOST_TEST=OFF >/dev/null
bash scripts/build.sh
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2
build/tests/nimbus_tests_dsp --gtest_also_run_disabled_tests --gtest_filter='ShimmerLongTail.*' --gtest_brief=1
bash scripts/memcheck.sh

# The release archive, packed from the release tree.
archive=$(bash scripts/package.sh | sed -n 's/^Archive: *//p')

bash scripts/sanitized.sh

# The archive checked as a user installs it; the loader is the sanitizer tree's plug-in host.
bash tests/package/check-archive.sh "$archive" build-asan/tests/package/nimbus_archive_load \
    build/tests/nimbus_tests_updateflow
