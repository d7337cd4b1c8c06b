# Install rules: the filter where cupsd looks for filters, the model's PPD and customization file,
# the service with its client and systemd user units.
include(GNUInstallDirs)
set(VLQUILL_CUPS_FILTER_DIR "${CUPS_SERVERBIN}/filter" CACHE PATH "Where cupsd looks for filters")
set(VLQUILL_PPD_DIR "${CUPS_DATADIR}/model/VELLORA" CACHE PATH "Where the model's PPD goes")
if(TARGET psToVLQuillPS)
  install(TARGETS psToVLQuillPS RUNTIME DESTINATION ${VLQUILL_CUPS_FILTER_DIR})
endif()

# The model's PPD, and the customization file where the filter looks for it: under the system
# root when one is configured (the same prefix the filter puts in front of its platform paths).
install(FILES ${PROJECT_SOURCE_DIR}/model/540/VELLORA-540.ppd DESTINATION ${VLQUILL_PPD_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/model/540/FilterCustomize.plist
        DESTINATION "${VLQUILL_SYSTEM_ROOT}/Library/Printers/VELLORA/540/Plist")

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
