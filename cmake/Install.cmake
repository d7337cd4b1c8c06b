# SPDX-License-Identifier: Apache-2.0
# Install rules: the filter where cupsd looks for filters, the model's PPD where cups-driverd
# lists it (lpinfo -m), the customization file and the wake-up helper where the filter looks for
# them (see cmake/Locations.cmake), the service with its client and systemd user units, and the
# manual pages.
if(TARGET psToVLQuillPS)
  install(TARGETS psToVLQuillPS RUNTIME DESTINATION ${VLQUILL_CUPS_FILTER_DIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/model/540/VELLORA-540.ppd DESTINATION ${VLQUILL_PPD_DIR})
if(VLQUILL_PATH_LAYOUT STREQUAL "fhs")
  install(FILES ${PROJECT_SOURCE_DIR}/model/540/FilterCustomize.plist DESTINATION "${VLQUILL_DATA_DIR}/540")
else()
  # The design's tree, under the build-time system root when one is configured.
  install(FILES ${PROJECT_SOURCE_DIR}/model/540/FilterCustomize.plist
          DESTINATION "${VLQUILL_SYSTEM_ROOT}/Library/Printers/VELLORA/540/Plist")
endif()

# The sample document the Printer Application's layout preview prints with a printer's defaults.
install(FILES ${PROJECT_SOURCE_DIR}/samples/layout-sample.ps DESTINATION "${VLQUILL_DATA_DIR}")

# The wake-up helper, at the path the filter was built to start it from (see cmake/Locations.cmake).
if(VLQUILL_PATH_LAYOUT STREQUAL "fhs")
  install(TARGETS vlquill_wake_helper RUNTIME DESTINATION "${VLQUILL_HELPER_DIR}")
else()
  install(TARGETS vlquill_wake_helper RUNTIME
          DESTINATION "${VLQUILL_SYSTEM_ROOT}/Library/Application Support/VELLORA/540/Helpers/540Helper.app/Contents/MacOS")
endif()

# The dialog support service, its command-line client, and the systemd user units that start
# the service on the first connection to its socket.
set(VLQUILL_SYSTEMD_USER_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/user" CACHE PATH
    "Where the systemd user units go")
install(TARGETS MacQuillXPCService MacQuillXPCClient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(VLQUILL_SERVICE_EXECUTABLE "${CMAKE_INSTALL_FULL_BINDIR}/MacQuillXPCService")
configure_file(${PROJECT_SOURCE_DIR}/systemd/MacQuillXPCService.service.in
               ${PROJECT_BINARY_DIR}/systemd/MacQuillXPCService.service @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/systemd/MacQuillXPCService.socket
              ${PROJECT_BINARY_DIR}/systemd/MacQuillXPCService.service
        DESTINATION ${VLQUILL_SYSTEMD_USER_UNIT_DIR})

# The Printer Application and its systemd system unit.
set(VLQUILL_SYSTEMD_SYSTEM_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" CACHE PATH
    "Where the systemd system units go")
install(TARGETS VLQuillPrinterApp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(VLQUILL_PRINTERAPP_EXECUTABLE "${CMAKE_INSTALL_FULL_BINDIR}/VLQuillPrinterApp")
configure_file(${PROJECT_SOURCE_DIR}/systemd/VLQuillPrinterApp.service.in
               ${PROJECT_BINARY_DIR}/systemd/VLQuillPrinterApp.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/systemd/VLQuillPrinterApp.service DESTINATION ${VLQUILL_SYSTEMD_SYSTEM_UNIT_DIR})

# Manual pages, compressed as Debian installs them (gzip -n: no name or time stamp inside, so
# the package's content does not change from build to build).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(vlquill_manual_pages psToVLQuillPS.8 MacQuillXPCService.1 MacQuillXPCClient.1 VLQuillPrinterApp.1)
set(vlquill_compressed_pages)
foreach(page ${vlquill_manual_pages})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page}
                     COMMAND ${GZIP_PROGRAM} -9nf ${PROJECT_BINARY_DIR}/man/${page}
                     DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND vlquill_compressed_pages ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${vlquill_compressed_pages})
