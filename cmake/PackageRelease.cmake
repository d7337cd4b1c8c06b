# SPDX-License-Identifier: Apache-2.0
# The Debian package's version: the project's version, with the release the package is built for
# after a tilde (0.1~deb12, 0.1~deb13). dpkg-shlibdeps writes the package's library dependencies
# from the libraries of the machine that builds it, and Debian 13 renamed or re-versioned several
# of them (libcups2t64 and libsnmp40t64 in its 64-bit time_t transition, libplist-2.0-4 and
# libutf8proc3 with new sonames), so a package is built on each release for that release, as
# Debian builds its own; the version tells the two apart and orders them, so that a system
# upgraded from 12 to 13 takes the 13 package. Read from os-release(5) unless given.
set(vlquill_release_tag "")
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release vlquill_os_id REGEX "^ID=")
  file(STRINGS /etc/os-release vlquill_os_version REGEX "^VERSION_ID=")
  string(REGEX REPLACE "^ID=\"?([^\"]*)\"?$" "\\1" vlquill_os_id "${vlquill_os_id}")
  string(REGEX REPLACE "^VERSION_ID=\"?([^\"]*)\"?$" "\\1" vlquill_os_version "${vlquill_os_version}")
  if(vlquill_os_id STREQUAL "debian" AND vlquill_os_version MATCHES "^[0-9]+$")
    set(vlquill_release_tag "deb${vlquill_os_version}")
  elseif(vlquill_os_id MATCHES "^[a-z0-9]+$" AND vlquill_os_version MATCHES "^[0-9.]+$")
    set(vlquill_release_tag "${vlquill_os_id}${vlquill_os_version}")
  endif()
endif()
set(VLQUILL_PACKAGE_RELEASE "${vlquill_release_tag}" CACHE STRING
    "The release the Debian package is built for, put after a tilde in its version (deb12, deb13; empty: none)")
if(VLQUILL_PACKAGE_RELEASE STREQUAL "")
  set(VLQUILL_PACKAGE_VERSION "${PROJECT_VERSION}")
elseif(VLQUILL_PACKAGE_RELEASE MATCHES "^[A-Za-z0-9.+]+$")
  set(VLQUILL_PACKAGE_VERSION "${PROJECT_VERSION}~${VLQUILL_PACKAGE_RELEASE}")
else()
  message(FATAL_ERROR "VLQUILL_PACKAGE_RELEASE '${VLQUILL_PACKAGE_RELEASE}' may hold only letters, digits, '.' and '+'")
endif()
