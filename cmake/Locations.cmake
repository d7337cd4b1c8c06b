# SPDX-License-Identifier: Apache-2.0
# Where the installed programs look for their files, chosen at build time.
#
# VLQUILL_PATH_LAYOUT
#   fhs    (default) Linux-native locations: the customization files under
#          VLQUILL_DATA_DIR/<model>/FilterCustomize.plist, the wake-up helper at
#          VLQUILL_HELPER_DIR/540Helper.
#   macos  the design's own tree: /Library/Printers/VELLORA/<model>/Plist/FilterCustomize.plist
#          and the helper inside /Library/Application Support/VELLORA/540/Helpers/.
# A system root (VLQUILL_SYSTEM_ROOT, at build time or in the environment) always re-roots the
# design's tree, in both layouts.

# The filter and the PPD go where CUPS looks (under /usr); the rest of the package follows, so
# that a package's compiled-in locations are the ones its files are installed to.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

set(VLQUILL_PATH_LAYOUT fhs CACHE STRING "Where the programs look for their files: fhs or macos")
set_property(CACHE VLQUILL_PATH_LAYOUT PROPERTY STRINGS fhs macos)
if(NOT VLQUILL_PATH_LAYOUT MATCHES "^(fhs|macos)$")
  message(FATAL_ERROR "VLQUILL_PATH_LAYOUT must be fhs or macos, not '${VLQUILL_PATH_LAYOUT}'")
endif()
set(VLQUILL_DATA_DIR "${CMAKE_INSTALL_FULL_DATADIR}/vlquill" CACHE PATH
    "FHS layout: the package's data folder (one subfolder per model holds its customization file)")
set(VLQUILL_HELPER_DIR "${CMAKE_INSTALL_PREFIX}/lib/vlquill" CACHE PATH
    "FHS layout: the package's folder of helper programs (the wake-up helper 540Helper)")
foreach(dir VLQUILL_DATA_DIR VLQUILL_HELPER_DIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be an absolute path, not '${${dir}}'")
  endif()
endforeach()
