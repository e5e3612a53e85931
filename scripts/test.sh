#!/usr/bin/env bash
# Sets up a fresh Debian machine, checks the formatting of every tracked C++
# source and the conventions of scripts/check_conventions.py, builds every library and test under AddressSanitizer +
# UndefinedBehaviorSanitizer, and runs the whole suite (the benchmarks are
# only checked to compile, never built or run; the demonstrations run as
# tests; every test executable also runs whole in one process, shuffled with
# a seed derived from the commit: the tests labelled "shuffled").
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
. ./scripts/build_env.sh
git ls-files -z -- '*.cpp' '*.h' | xargs -0 --no-run-if-empty clang-format --dry-run -Werror
python3 scripts/check_conventions.py
python3 scripts/tests/check_conventions_test.py
cmake --preset test
cmake --build --preset test
ctest --preset test -j "$(nproc)"
