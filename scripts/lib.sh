# Shared by scripts/run and scripts/test. Source it; it defines:
#   veltor_root            the repository's top folder
#   veltor_install_deps    installs the packages of scripts/deps that are missing;
#                          calls apt only when something is missing
#   veltor_build DIR ARGS  configures (once) and builds the tree in DIR

veltor_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

veltor_missing_packages() {
  local package status
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "$veltor_root/scripts/deps" | while read -r package; do
    [ -n "$package" ] || continue
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || echo "$package"
  done
}

veltor_install_deps() {
  local missing sudo=""
  missing=$(veltor_missing_packages | tr '\n' ' ')
  [ -n "${missing// /}" ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Missing packages ($missing) and no sudo to install them." >&2; return 1; }
    sudo="sudo"
  fi
  echo "Installing: $missing"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}

veltor_build() {
  local dir=$1
  shift
  cmake -S "$veltor_root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}
