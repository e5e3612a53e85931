#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the optimised release and runs the
# end-to-end demonstrations. Their output goes to out/ below the project root.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
. ./scripts/build_env.sh
cmake --preset release
cmake --build --preset release
# out/ holds this run's results alone: the former run's are removed first, so
# that no grid writer keeps a backup (.bak) of a file it writes again.
out="$PWD/out"
rm -rf -- "$out"
mkdir -p "$out"
bin="$PWD/build/release/bin"
(cd "$out" && "$bin/ug_demo")
(cd "$out" && "$bin/planar_demo")
(cd "$out" && "$bin/plot_demo")
# Volume grids on disk: the mixed-element cube in every UGRID encoding and two
# cubes merged, in out/volgrid, each file read back and by python3-meshio;
# then its quality check and the input surface check of its boundary.
"$bin/volgrid_demo" "$out/volgrid"
# The volume mesher: the unit sphere in the box [-5, 5]^3 filled with
# tetrahedra into out/volume/sphere_in_box.lb8.ugrid, checked and read back.
"$bin/volume_demo" "$out/volume"
# Boundary layers: the same sphere with ten layers of prisms and tetrahedra
# beyond, one grid in out/bl/sphere_bl.lb8.ugrid, checked and read back.
"$bin/bl_demo" "$out/bl"
# Grid files by name: the mixed-element cube and the Kuhn-split cube in the
# UGRID, SURF, STL, POLY, NASTRAN, CFD++, Cart3D, FGRID and TetGen forms with
# their summaries, and the cube's eight quality data files, in out/grid_files.
"$bin/grid_files_demo" "$out/grid_files"
# The surface mesher's three CAD samples meshed through the host command:
# out/molv4/run/surf then holds molv4_0.eto to molv4_2.eto and samples.vtk;
# the host's report is in out/molv4/run.log, its summary printed here.
"$bin/molv4_cad_samples" "$out/molv4"
"$bin/vorn_host" "$out/molv4/surface.json" --root "$out/molv4/run" >"$out/molv4/run.log"
sed -n '/^Body 1 (of 3)/,$p' "$out/molv4/run.log"
# molv4_cad_samples also writes out/molv4/volume.json: the same samples in a
# far-field box, their surfaces meshed by molv4AIM and the space between them
# filled with tetrahedra by molv3AIM. out/molv4/vrun/vol then holds the grid
# (samples.lb8.ugrid, samples.b8.ugrid, samples.mapbc, samples.vtk) and the
# boundary's tessellations molv3_0.eto to molv3_3.eto; the host's report is in
# out/molv4/vrun.log, its volume part printed here with the time taken.
volume_start=$SECONDS
"$bin/vorn_host" "$out/molv4/volume.json" --root "$out/molv4/vrun" >"$out/molv4/vrun.log"
sed -n -e '/^Getting volume mesh/p' -e '/^Volume mesh:/,/Number of hexahedrals/p' -e '/^vol\./p' \
  "$out/molv4/vrun.log"
echo "Volume of the CAD samples: $((SECONDS - volume_start)) s; in $out/molv4/vrun/vol:"
(cd "$out/molv4/vrun/vol" && ls -- *.ugrid *.mapbc *.vtk *.eto)
# The same samples once more with the hexahedral interior core ("-fyx" in
# the volume analysis' inputs, out/molv4/volume_core.json): the grid in
# out/molv4/crun/vol, the host's report in out/molv4/crun.log, its counts
# printed here.
sed 's/"Mesh_Format": \["vtk"\]}/"Mesh_Format": ["vtk"], "Mesh_Gen_Input_String": "-fyx"}/' \
  "$out/molv4/volume.json" >"$out/molv4/volume_core.json"
grep -q '"-fyx"' "$out/molv4/volume_core.json"
core_start=$SECONDS
"$bin/vorn_host" "$out/molv4/volume_core.json" --root "$out/molv4/crun" >"$out/molv4/crun.log"
grep -E '^[[:space:]]+Number of (nodes|tetrahedrals|pyramids|prisms|hexahedrals) ' "$out/molv4/crun.log"
echo "Volume of the CAD samples with the core: $((SECONDS - core_start)) s; in $out/molv4/crun/vol"
# The flowchart tool module through the host command on the two test
# analyses: it writes the host's objects as JSON into
# out/flowchart/ZIR/ZIR-flowchart-data.js and asks for the page on "show"
# (its three calls printed here; the host's report is in out/flowchart/run.log).
flowchart_problem="$PWD/tools/flowchart/tests/data/flowchart.json"
rm -rf "$out/flowchart"
mkdir -p "$out/flowchart/ZIR" "$out/flowchart/work"
(cd "$out/flowchart/work" && "$bin/vorn_host" "$flowchart_problem" >../run.log)
grep '^tim_' "$out/flowchart/run.log"
# The mesher version checkers, each with exit status 0: molv4_version and
# molv2_version print nothing, molv3_version its library's version number.
"$bin/molv4_version"
"$bin/molv2_version"
if [ -x "$bin/molv3_version" ]; then "$bin/molv3_version"; fi
# Renders a PostScript file's pages to PNG images (in its folder) on the
# letter sheet the plotting library lays out, upright: a landscape file draws
# turned onto a portrait sheet and says so in "%%Orientation: Landscape",
# which ghostscript does not read, so it is told to turn the sheet.
render_pages() { # folder, file, output pattern
  command -v gs >/dev/null 2>&1 || return 0
  local turn=()
  if grep -qx '%%Orientation: Landscape' "$1/$2"; then
    turn=(-c '<< /Orientation 3 >> setpagedevice' -f)
  fi
  (cd "$1" && gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=letter -sDEVICE=png16m \
    -sOutputFile="$3" "${turn[@]}" "$2")
}
render_pages "$out" plot.ps plot_page%d.png
# kadi on two sections: answers to its menu on standard input (blade name,
# angle of attack with its streamline plot and a hardcopy of it, the Cp plot
# and its hardcopy, grid, smoothing, case files, the full grid plot and its
# hardcopy), no screen. plot.ps then holds the streamline, Cp and grid pages,
# rendered to page1.png, page2.png and page3.png.
kadi_case() { # case, angle, blade title
  local d="$out/kadi-$1"
  mkdir -p "$d"
  cp "airfoil/gridgen/tests/data/blade.$1" "$d/"
  (cd "$d" && printf '%s\n' "$3" 1 "$2" 16 6 16 2 "" 3 14 4 5 1 5 "" 0 |
    "$bin/kadi" "$1" noplot >kadi.log)
  render_pages "$d" plot.ps page%d.png
}
kadi_case naca 4 "NACA 0012"
kadi_case rae 2 "RAE 2822-like"
# kadu on kadi's NACA 0012 case at 4 degrees and Mach 0.15 (line 3 of
# kadu.naca): inviscid Newton iterations to convergence (at most 60), kept as
# kdat.inviscid; then viscous (Re 6e6, Ncrit 9 on line 5) continued from that
# state, kept as kdat.viscous. kadu_demo prints the forces and transition
# points of both.
(cd "$out/kadi-naca" &&
  sed -i 's/^.*| MACHin.*$/   0.15000   0.00000   4.00000  | MACHin  CLIFin  ALFAin/' kadu.naca &&
  "$bin/kadu" naca 60 >kadu.log && cp kdat.naca kdat.inviscid)
grep "Converged on tolerance" "$out/kadi-naca/kadu.log"
(cd "$out/kadi-naca" &&
  sed -i 's/^.*| REYNin.*$/   6.000E+06   9.000     1      | REYNin ACRIT [ KTRTYP ]/' kadu.naca &&
  "$bin/kadu" naca 100 >kadu-viscous.log && cp kdat.naca kdat.viscous)
grep "Converged on tolerance" "$out/kadi-naca/kadu-viscous.log"
(cd "$out/kadi-naca" && "$bin/kadu_demo" kdat.inviscid kdat.viscous)
echo "main: all demonstrations finished; results are in $out"
