#!/usr/bin/env bash
# Installs every Debian 12 package the build, the program and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-qpa-plugins qt6-5compat-dev libgl-dev
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
  qml6-module-qt5compat-graphicaleffects qml6-module-qt-labs-platform
  qt6-image-formats-plugins qt6-translations-l10n adwaita-icon-theme
  libplist-dev libplist-utils libicu-dev libssl-dev libsqlite3-dev sqlite3 desktop-file-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth trayer
  fonts-noto-core fonts-noto-cjk fonts-dejavu-core fonts-noto-color-emoji fonts-material-design-icons-iconfont
  libglib2.0-bin trash-cli hyperfine gdu dbus-daemon
  clang llvm-14 lld clang-14 libclang-rt-14-dev
  openssl python3 python3-venv
  jdupes rmlint fdupes socat time util-linux procps
  polkitd pkexec libxml2-utils dex locales
  chromium xdotool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
