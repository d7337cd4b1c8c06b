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
