# SPDX-License-Identifier: Apache-2.0
# The Debian package (cpack -G DEB) and the uninstall target.
#
#   cmake --build build && (cd build && cpack -G DEB)     ->  build/vlquill_<version>~<release>_<arch>.deb
#                                                          (cmake/PackageRelease.cmake)
#   cmake --build build --target uninstall                 removes what cmake --install put in place
set(VLQUILL_PACKAGE_NAME vlquill)
set(VLQUILL_PACKAGE_MAINTAINER "VLQuill developers <vlquill@example.org>" CACHE STRING
    "Maintainer field of the Debian package: name <address>")

# The package's copyright file and change log, where Debian keeps them.
set(VLQUILL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${VLQUILL_PACKAGE_NAME})
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
                   COMMAND ${GZIP_PROGRAM} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${VLQUILL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VLQUILL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${VLQUILL_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT ${VLQUILL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CUPS driver for VELLORA 540 PostScript printers")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VLQUILL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description; the synopsis line is the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The CUPS filter psToVLQuillPS wraps each print job in a PJL job whose header
carries the job-ticket settings (secure print, proof, collation, offset),
writes the tray, media and duplex commands, and re-imposes jobs for N-up,
booklet, poster and cover printing. The package holds the model's PPD, its
customization file, the wake-up helper that sends the printer a Wake-on-LAN
packet before a job, the per-user print dialog support service with its
command-line client (SNMP queries, Wake-on-LAN, reachability test), and the
Printer Application VLQuillPrinterApp that makes the printer a driverless IPP
Everywhere printer for every client. Its systemd unit runs the server as root
and every document conversion as the system account _vlquill, which the
package creates.")
# Libraries from the programs themselves; pstops (cups-core-drivers) and pdftops
# (cups-filters-core-drivers) turn jobs into the PostScript the filter reads, and the Printer
# Application runs Ghostscript and pstops itself; adduser makes the account it runs them as.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, cups-core-drivers, cups-filters-core-drivers, ghostscript")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-daemon")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Removes every file the last cmake --install recorded, and the package's own folders once they
# are empty; run it with the DESTDIR the install was given.
set(vlquill_own_folders "${CMAKE_INSTALL_FULL_DATADIR}/doc/${VLQUILL_PACKAGE_NAME}" "${VLQUILL_PPD_DIR}")
if(VLQUILL_PATH_LAYOUT STREQUAL "fhs")
  list(APPEND vlquill_own_folders "${VLQUILL_DATA_DIR}/540" "${VLQUILL_DATA_DIR}" "${VLQUILL_HELPER_DIR}")
endif()
add_custom_target(uninstall
                  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
                          "-DFOLDERS=${vlquill_own_folders}" -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
                  VERBATIM)
