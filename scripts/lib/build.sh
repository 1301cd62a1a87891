# Configure and build one build tree under $HALVION_CACHE. Usage: hv_build NAME [cmake args...]
hv_build() {
  local name="$1"; shift
  local dir="$HALVION_CACHE/build-$name"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "$@" >&2 || return 1
  else
    cmake "$dir" "$@" >/dev/null || return 1
  fi
  cmake --build "$dir" --parallel "$(cpu_jobs)" >&2 || return 1
  printf '%s\n' "$dir"
}
