#!/usr/bin/env bash
# Builds the project twice (plain, and under AddressSanitizer with UndefinedBehaviorSanitizer)
# and runs the whole suite in both. Fails when any test fails or did not run.
set -euo pipefail
cd "$(dirname "$0")/.."

run_suite() {
    local dir="$1"
    # Tests that need root or namespaces must run, not skip, where the machine allows them.
    if [ "$(id -u)" -eq 0 ]; then export VLQUILL_REQUIRE_ALL=1; fi
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600
}

scripts/build.sh build
run_suite build

scripts/build.sh build-asan -DVLQUILL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite build-asan
