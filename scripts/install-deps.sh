#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-httpserver-dev qt6-tools-dev
  libqt6sql6-sqlite libqt6opengl6-dev libgl-dev libvulkan-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qt-labs-folderlistmodel
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtqml-models qml6-module-qttest
  qcoro-qt6-dev libqrencode-dev libserialport-dev libssl-dev libzip-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri curl jq sqlite3 fonts-material-design-icons-iconfont xdotool
  cups cups-client cups-daemon libcups2-dev qt6-pdf-dev
  qt6-multimedia-dev qml6-module-qtmultimedia libzxing-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  pcscd libpcsclite-dev vsmartcard-vpcd util-linux
  qt6-translations-l10n
)
# Asking dpkg about every package takes seconds on a busy machine: the check
# is skipped while the list and dpkg's database are as they were when it last
# passed. The stamp lives in the checkout's build/ folder, which a clean
# checkout (CI) does not have, so there everything is checked and installed.
stamp="$(cd "$(dirname "$0")/.." && pwd)/build/.install-deps.ok"
dpkg_status="${DPKG_ADMINDIR:-/var/lib/dpkg}/status"
state() {
  printf '%s\n' "${PACKAGES[@]}" | sha256sum | cut -d' ' -f1
  stat -c '%y %s' "$dpkg_status" 2>/dev/null || echo "no dpkg database"
}
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(state)" ]; then
  exit 0
fi
# One question to dpkg for the whole list: a process per package costs
# seconds more on a busy machine. A package dpkg does not know is left out
# of its answer (and makes it fail), so it counts as missing.
installed=$'\n'"$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)"$'\n'
missing=()
for p in "${PACKAGES[@]}"; do
  [[ "$installed" == *$'\n'"$p install ok installed"$'\n'* ]] || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
mkdir -p "$(dirname "$stamp")"
state >"$stamp"
