#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them (under a virtual display, as
# some open windows):
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer: every unit test
#               suite, and the host test against the release plug-ins in build/
#               (build them first: scripts/build.sh);
#   build-tsan: ThreadSanitizer: the suites that run threads against each other.
# Plug-in wrappers and benchmarks are left out of these builds.
set -euo pipefail
cd "$(dirname "$0")/.."
artefacts="$PWD/build/NimbusVocals_artefacts/Release"

sanitized_build() { # dir sanitizers extra-cmake-args -- targets...
    local dir=$1 sanitizers=$2
    shift 2
    local args=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    # -O1 with line tables only: the sanitizers' reports keep their file:line
    # stacks, and the framework compiles in less than half the time of -O2 -g.
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBUS_SANITIZE="$sanitizers" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DNIMBUS_BUILD_PLUGIN=OFF -DNIMBUS_BUILD_BENCH=OFF "${args[@]}" >/dev/null
    cmake --build "$dir" -j2 "$@"
}

in_display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# use_tls=0: the leak check does not walk threads' dynamic TLS. GCC 12's
# LeakSanitizer now and then reads a bogus dynamic TLS range once plug-in
# binaries with their own C++ runtime are loaded, and crashes at exit ("Tracer
# caught signal 11"). Without TLS as roots a leak can only be over-reported,
# never hidden; the one loader structure that then shows is suppressed by name.
export LSAN_OPTIONS="suppressions=$PWD/tests/host/lsan.supp:print_suppressions=0:use_tls=0"
host_args=()
[ -d "$artefacts/VST3" ] && host_args=(-DNIMBUS_PLUGIN_ARTEFACTS="$artefacts")
sanitized_build build-asan "address;undefined" "${host_args[@]}" --
# The soak test renders ten minutes of automated audio here.
NIMBUS_SOAK_SECONDS=600 in_display ctest --test-dir build-asan --output-on-failure -j2 --timeout 2400

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
tsan_targets=()
for t in nimbus_tests_midi nimbus_tests_threads; do
    [ -d "tests/${t#nimbus_tests_}" ] && tsan_targets+=(--target "$t")
done
# The update flow: its worker, the message thread and the web stream's cancel meet here.
[ -d tests/update/flow ] && tsan_targets+=(--target nimbus_tests_updateflow)
if [ ${#tsan_targets[@]} -gt 0 ]; then
    sanitized_build build-tsan thread -- "${tsan_targets[@]}"
    in_display ctest --test-dir build-tsan --output-on-failure -L "midi|threads|updateflow"
fi
