#!/bin/sh
# Compile launcher of the benchmarks' check in the sanitizer build: runs the
# compile command it is given with -fsyntax-only (full parsing, every template
# instantiated, the dependency file written, no code generated) and leaves an
# empty object file where the command would have written its object, so that
# the build tool sees the step as done. Those objects are never linked.
out=
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
"$@" -fsyntax-only || exit
if [ -n "$out" ]; then : >"$out"; fi
