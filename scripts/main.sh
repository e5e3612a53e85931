#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the optimised release and runs the
# end-to-end demonstrations. Their output goes to out/ below the project root.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build --preset release
out="$PWD/out"
mkdir -p "$out"
bin="$PWD/build/release/bin"
(cd "$out" && "$bin/ug_demo")
echo "main: all demonstrations finished; results are in $out"
