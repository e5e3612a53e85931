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
(cd "$out" && "$bin/plot_demo")
if command -v gs >/dev/null 2>&1; then
  (cd "$out" && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -sOutputFile=plot_page%d.png plot.ps)
fi
echo "main: all demonstrations finished; results are in $out"
