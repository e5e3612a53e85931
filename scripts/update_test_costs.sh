#!/usr/bin/env bash
# Refreshes cmake/test_costs.txt, the test times a fresh build directory
# starts from, with the times CTest measured in the last whole run of the
# test preset (build/test/Testing/Temporary/CTestCostData.txt). Run it after
# `ctest --preset test` when long tests were added or renamed, and commit the
# file. Only the order matters: CTest starts the longest tests first.
set -euo pipefail
cd "$(dirname "$0")/.."
data=build/test/Testing/Temporary/CTestCostData.txt
if [ ! -f "$data" ]; then
  echo "update_test_costs: $data not found: run ctest --preset test first" >&2
  exit 1
fi
# CTest's own format, "<name> <runs> <seconds>" per line (no comments: CTest
# stops reading at a line of fewer than three words), up to the list of
# failed tests, which is left out.
# Tests that no longer exist (renamed, split) are left out.
ctest --preset test -N | sed -n 's/^ *Test *#[0-9]*: //p' >cmake/test_costs.txt.names
awk 'FNR == NR { known[$1] = 1; next }
     $0 == "---" { exit }
     NF == 3 && $3 >= 1 && ($1 in known) { printf "%s 1 %.1f\n", $1, $3 }' \
  cmake/test_costs.txt.names "$data" | sort -k3,3 -g -r >cmake/test_costs.txt.new
rm -f cmake/test_costs.txt.names
mv cmake/test_costs.txt.new cmake/test_costs.txt
echo "update_test_costs: $(wc -l <cmake/test_costs.txt) tests of one second or more"
