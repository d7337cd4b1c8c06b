# Install rules: the filter where cupsd looks for filters, the model's PPD and customization file,
# the service with its client and systemd user units.
include(GNUInstallDirs)
set(VLQUILL_CUPS_FILTER_DIR "${CUPS_SERVERBIN}/filter" CACHE PATH "Where cupsd looks for filters")
set(VLQUILL_PPD_DIR "${CUPS_DATADIR}/model/VELLORA" CACHE PATH "Where the model's PPD goes")
if(TARGET psToVLQuillPS)
  install(TARGETS psToVLQuillPS RUNTIME DESTINATION ${VLQUILL_CUPS_FILTER_DIR})
endif()
