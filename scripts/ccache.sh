# Sourced by the build scripts: compile through ccache, so that a second build of the same
# sources (another checkout, a fresh clone, a sanitizer tree after a branch switch) costs little.
# setup.sh installs it; the cache lives in ~/.cache/ccache and is shared by every checkout.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD"
  # With -g ccache would hash the working folder, which differs between checkouts: no checkout
  # could use another's objects. Their debug information then names the first checkout's folder.
  export CCACHE_NOHASHDIR=true
  # The GoogleTest executables share a precompiled header; ccache caches it and its users only so.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  # Headers are known from the compiler's dependency file: no second preprocessor pass on a miss.
  export CCACHE_DEPEND=true
  ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  ccache_launcher=()
fi
