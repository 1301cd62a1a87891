# Shared helpers of the scripts: logging, the cache folder outside the clone, privilege.
# Build trees, the cargo target directory and the homeserver's virtual environment live under
# HALVION_CACHE so repeated runs (and CI on the same machine) reuse them.
HALVION_CACHE="${HALVION_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halvion}"
export HALVION_CACHE
mkdir -p "$HALVION_CACHE"

log() { printf '[halvion] %s\n' "$*" >&2; }
warn() { printf '[halvion] warning: %s\n' "$*" >&2; }
die() { printf '[halvion] error: %s\n' "$*" >&2; exit 1; }

sudo_cmd() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null 2>&1; then sudo "$@"; else die "need root for: $*"; fi
}

if [ -x "$HOME/.cargo/bin/cargo" ]; then export PATH="$HOME/.cargo/bin:$PATH"; fi
export CARGO_TARGET_DIR="${CARGO_TARGET_DIR:-$HALVION_CACHE/cargo-target}"

# HALVION_JOBS caps parallel jobs (several build trees on one machine).
cpu_jobs() { echo "${HALVION_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
