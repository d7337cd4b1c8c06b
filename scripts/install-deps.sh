#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs every Debian package needed to build, run and test the project.
# Safe to run again: apt-get only adds what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev clang-format clang-tidy
  googletest libgtest-dev libgmock-dev
  libcups2-dev libsnmp-dev libplist-dev libutf8proc-dev liburiparser-dev libsystemd-dev
  cups cups-daemon cups-client cups-core-drivers cups-filters cups-bsd snmpd snmp ghostscript
  iproute2 util-linux time hyperfine psutils
  libpappl-dev libpam0g-dev libavahi-client-dev cups-filters-core-drivers cups-ipp-utils chromium
  dpkg-dev file lintian
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
