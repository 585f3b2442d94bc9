#!/usr/bin/env bash
# Installs the built bundle for every user at /Applications/Harrowlight.app (run as root), and
# the polkit actions the privileged helper asks the administrator about at
# /usr/share/polkit-1/actions/net.pellucor.Harrowlight.policy.
#
#   scripts/install.sh [bundle]    default: ${HL_BUILD_DIR:-build}/Harrowlight.app
#
# The copy belongs to root and nobody else can write it or the folders above it: the privileged
# helper answers only the main program of such a bundle, so this is the one place it may be
# registered from. An existing copy is replaced whole. Without the policy polkit knows neither
# action, and the helper refuses every removal and measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
# Tests install below a temporary folder instead of "/".
prefix=${HL_INSTALL_ROOT:-}
src=${1:-${HL_BUILD_DIR:-build}/Harrowlight.app}

if [ "$(id -u)" != 0 ]; then
  echo "install.sh: run as root (sudo $0)" >&2
  exit 1
fi
if [ ! -x "$src/Contents/MacOS/harrowlight" ] || [ ! -x "$src/Contents/Resources/HarrowlightOstraPrivilegedHelper" ]; then
  echo "install.sh: no built bundle at $src (build it first: scripts/build.sh)" >&2
  exit 1
fi

apps=$prefix/Applications
dest=$apps/Harrowlight.app
if [ -L "$apps" ]; then
  echo "install.sh: $apps is a symbolic link; refusing to install through it" >&2
  exit 1
fi
install -d -o root -g root -m 0755 "$apps"
chown root:root "$apps"
chmod go-w "$apps"

# Copied beside the old one first, so the bundle is never half there.
staging=$(mktemp -d "$apps/.Harrowlight.app.XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -R --no-preserve=ownership "$src/." "$staging/"
chown -R root:root "$staging"
chmod -R go-w "$staging"
chmod 0755 "$staging"
if [ -e "$dest" ] || [ -L "$dest" ]; then
  old=$(mktemp -d "$apps/.Harrowlight.app.old.XXXXXX")
  mv "$dest" "$old/"
  mv "$staging" "$dest"
  rm -rf "$old"
else
  mv "$staging" "$dest"
fi
trap - EXIT
echo "Installed $dest"

policy=resources/polkit/net.pellucor.Harrowlight.policy
actions=$prefix/usr/share/polkit-1/actions
install -d -o root -g root -m 0755 "$actions"
install -o root -g root -m 0644 "$policy" "$actions/"
echo "Installed $actions/$(basename "$policy")"
