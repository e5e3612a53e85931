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
(cd "$out" && "$bin/planar_demo")
(cd "$out" && "$bin/plot_demo")
if command -v gs >/dev/null 2>&1; then
  (cd "$out" && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -sOutputFile=plot_page%d.png plot.ps)
fi
# kadi on two sections: answers to its menu on standard input (blade name,
# angle of attack, skeleton, grid, smoothing, case files), no screen.
kadi_case() { # case, angle, blade title
  local d="$out/kadi-$1"
  mkdir -p "$d"
  cp "airfoil/gridgen/tests/data/blade.$1" "$d/"
  (cd "$d" && printf '%s\n' "$3" 1 "$2" 2 "" 3 14 4 5 1 5 "" 0 | "$bin/kadi" "$1" noplot >kadi.log)
  if command -v gs >/dev/null 2>&1; then
    (cd "$d" && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -sOutputFile=grid.png plot.ps)
  fi
}
kadi_case naca 4 "NACA 0012"
kadi_case rae 2 "RAE 2822-like"
echo "main: all demonstrations finished; results are in $out"
