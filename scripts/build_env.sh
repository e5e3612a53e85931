# Sourced by the build scripts. A compiler cache, when installed, makes a
# rebuild of unchanged sources (a second clone, a second run) nearly free: it
# is keyed by the sources' content and paths relative to the clone. Library
# sources hit from a clone in any folder; the test sources' unity files name
# their sources by absolute path, so those hit only from a clone at the same
# path (a CI that keeps its cache clones to one fixed folder).
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  # The precompiled GoogleTest header is cached too.
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
fi
