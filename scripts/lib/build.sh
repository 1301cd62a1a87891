# Configure and build one build tree under $HALVION_CACHE. Usage: hv_build NAME [cmake args...]
hv_build() {
  local name="$1"; shift
  local dir="$HALVION_CACHE/build-$name"
  # A tree configured for another checkout would build that checkout's sources: give this one
  # its own tree instead, and keep using it once made (even when the shared name frees up later).
  local own="$dir-$(printf '%s' "$root" | sha1sum | cut -c1-8)"
  if [ -f "$own/CMakeCache.txt" ]; then
    dir="$own"
  elif [ -f "$dir/CMakeCache.txt" ] &&
       ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$dir/CMakeCache.txt"; then
    dir="$own"
  fi
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "$@" >&2 || return 1
  else
    cmake "$dir" "$@" >/dev/null || return 1
  fi
  cmake --build "$dir" --parallel "$(cpu_jobs)" >&2 || return 1
  printf '%s\n' "$dir"
}
