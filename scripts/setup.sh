#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# this machine does not have yet. Safe to run again: installed packages are skipped.
set -euo pipefail

packages=(
  cmake ninja-build g++ lld ccache pkg-config clang-format git
  libgtest-dev libgmock-dev libbenchmark-dev
  gzip bzip2 ncompress
  libx11-dev xvfb xauth xdotool x11-apps xfonts-base imagemagick
  ghostscript
  python3 python3-meshio python3-vtk9
  openfoam
  gmsh tetgen admesh
  libudunits2-dev nlohmann-json3-dev
  libocct-foundation-dev libocct-modeling-data-dev libocct-modeling-algorithms-dev
  libocct-data-exchange-dev
  liblapack-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
