# Installs the Debian packages named, when any of them is missing.
#
# The package index is updated first, and a failed update stops the script: installing from
# an old index fails later with a message that hides the cause. apt's helpers (the download
# and signature checks run as the user _apt) get a temporary folder of their own that they
# can write, since /tmp may not be writable by them.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  local tmp
  tmp=$(mktemp -d "${KVAR_APT_TMP:-/var/tmp}/kvar-apt.XXXXXX") || {
    echo "need_packages: cannot make a temporary folder for apt" >&2
    exit 1
  }
  chmod 1777 "$tmp"
  if ! $sudo env TMPDIR="$tmp" apt-get update --error-on=any; then
    rm -rf "$tmp"
    echo "need_packages: apt-get update failed; not installing from an old package index" >&2
    exit 1
  fi
  if ! $sudo env DEBIAN_FRONTEND=noninteractive TMPDIR="$tmp" \
    apt-get install -y --no-install-recommends "${missing[@]}"; then
    rm -rf "$tmp"
    echo "need_packages: apt-get install ${missing[*]} failed" >&2
    exit 1
  fi
  rm -rf "$tmp"
}
