#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing, builds, and runs the whole test suite: the
# fuzzers, then unit, loading, widget and end-to-end tests, then all of
# them again against a build with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh

# The fuzzers need clang's libFuzzer and sanitizers: a build of their own.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKAVLOR_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
# clang, whose one sanitizer runtime writes UBSan's reports to files too
# (GCC's separate UBSan runtime ignores log_path next to ASan's).
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVLOR_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"

# Every test runs once: one that fails now and then is a fault, of the
# program or of the test, never something to run again.
status=0
(cd build-fuzz && ctest --output-on-failure) || status=1
(cd build && ctest --output-on-failure -j2) || status=1

# Every process of the sanitized run (the test programs and the kavlor
# processes they start) halts at its first report and writes it to a file,
# which the suite's last test prints and fails on. Leak detection is off:
# by design nothing is torn down at exit, and the toolkit, fontconfig and
# Pango keep caches to the end. strict_memcmp is off for Xlib's quark lookup,
# which compares a name over its full length with a shorter stored one (see
# tests/fuzz/fuzz_resources.cpp). nss_wrapper, which the tests preload,
# needs its deep binding off under ASan.
reports="$PWD/build-asan/sanitizer-reports"
mkdir -p "$reports"
(
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:strict_memcmp=0:log_path=$reports/asan"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
  export NSS_WRAPPER_DISABLE_DEEPBIND=1
  cd build-asan && ctest --output-on-failure -j2
) || status=1
exit $status
