#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the project four times and runs the tests: the plain build (every test, then
# clang-tidy over the project's sources), AddressSanitizer with UndefinedBehaviorSanitizer (every
# test), ThreadSanitizer (the service's tests, whose connections run on threads of their own, and
# the shared SNMP client's, whose queries are cancelled from another thread) and
# the libFuzzer build with clang (the seed corpora replayed; clang's warnings differ from GCC's).
# Fails when any test fails or did not run, or clang-tidy finds anything.
set -euo pipefail
cd "$(dirname "$0")/.."

run_suite() {
    local dir="$1"
    shift
    # Tests that need root or namespaces must run, not skip, where the machine allows them.
    if [ "$(id -u)" -eq 0 ]; then export VLQUILL_REQUIRE_ALL=1; fi
    # VLQUILL_CTEST_EXCLUDE: a ctest -E pattern of tests not to run, said in the output.
    local exclude=()
    if [ -n "${VLQUILL_CTEST_EXCLUDE:-}" ]; then
        echo "test.sh: NOT RUN (VLQUILL_CTEST_EXCLUDE): tests matching '${VLQUILL_CTEST_EXCLUDE}'"
        exclude=(-E "$VLQUILL_CTEST_EXCLUDE")
    fi
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600 "${exclude[@]}" "$@"
}

scripts/build.sh build
run_suite build
cmake --build build --target clang-tidy

scripts/build.sh build-asan -DVLQUILL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite build-asan

scripts/build.sh build-tsan -DVLQUILL_TSAN=ON -DCMAKE_BUILD_TYPE=Debug
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite build-tsan -L 'service|common'

CC=clang CXX=clang++ scripts/build.sh build-fuzz -DVLQUILL_FUZZ=ON -DVLQUILL_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite build-fuzz -L fuzz
