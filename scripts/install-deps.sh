#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs every Debian package needed to build, run and test the project, on Debian 12
# (bookworm) and Debian 13 (trixie). Safe to run again: apt-get only adds what is missing.
set -euo pipefail

# The names both releases share. Where a release names a library differently (Debian 13's 64-bit
# time_t transition renamed libcups2 libcups2t64, libplist3 became libplist-2.0-4), the -dev
# package pulls in the right one; clang's runtime comes through libclang-rt-dev, which names
# the release's default clang (14 on Debian 12, 19 on Debian 13). git lists the sources for the
# format and licence checks; debootstrap makes the Debian 13 root of scripts/test-debian13.sh;
# systemd (systemd-analyze), python3 and libseccomp2 rate and reproduce the systemd units.
packages=(
  build-essential cmake pkg-config clang libclang-rt-dev clang-format clang-tidy
  googletest libgtest-dev libgmock-dev
  libcups2-dev libsnmp-dev libplist-dev libutf8proc-dev liburiparser-dev libsystemd-dev
  cups cups-daemon cups-client cups-core-drivers cups-filters cups-bsd snmpd snmp ghostscript
  iproute2 util-linux time hyperfine psutils
  libpappl-dev libpam0g-dev libavahi-client-dev cups-filters-core-drivers cups-ipp-utils chromium libpng-dev
  dpkg-dev file lintian git systemd python3 libseccomp2
  debootstrap
)

# The release, from os-release(5). Others may work with the same names, but are not tested.
release="unknown"
if [ -r /etc/os-release ]; then
    release="$(. /etc/os-release && echo "${ID:-unknown}:${VERSION_ID:-unknown}")"
fi
# What a release needs beyond the names both share.
# - Debian 13: its pam.pc requires audit.pc (libpam0g-dev does not bring libaudit-dev), without
#   which pkg-config finds no pam for the Printer Application.
case "$release" in
    debian:12) ;;
    debian:13) packages+=(libaudit-dev) ;;
    *)
        echo "install-deps: release ${release} is not one this project is tested on (Debian 12 or 13);" \
            "installing Debian 13's package names" >&2
        packages+=(libaudit-dev)
        ;;
esac

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
