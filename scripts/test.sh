#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds every library and test under
# AddressSanitizer + UndefinedBehaviorSanitizer, and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset test
cmake --build --preset test
ctest --preset test -j "$(nproc)"
