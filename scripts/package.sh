#!/usr/bin/env bash
# Makes the Debian packages (quern, tarsel, libquern-dev) from the build in build/ (made by
# scripts/test.sh) and lists what they hold. With --install, installs them on this machine
# (through sudo when not root) and checks the installed tree under /usr.
#   scripts/package.sh [--install]
set -euo pipefail
cd "$(dirname "$0")/.."

rm -rf build/packages
(cd build && cpack -G DEB -B "$PWD/packages" >/dev/null 2>&1) || {
  echo "package.sh: cpack failed (see build/packages/_CPack_Packages)" >&2
  exit 1
}
packages=(build/packages/*.deb)
for deb in "${packages[@]}"; do
  echo "== $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version): $(dpkg-deb -f "$deb" Depends)"
done
contents="$(dpkg-deb -c build/packages/quern_*.deb)"
grep -q ' \./usr/bin/quern$' <<<"$contents" || {
  echo "package.sh: the quern package does not hold /usr/bin/quern" >&2
  exit 1
}
[ "${1:-}" = "--install" ] || exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --reinstall \
  "${packages[@]/#/./}" >/dev/null
command -v quern
quern --version
scripts/check-install.sh /usr
