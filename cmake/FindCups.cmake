# SPDX-License-Identifier: Apache-2.0
# Finds libcups through cups-config (Debian's libcups2-dev ships no pkg-config file for it).
find_program(CUPS_CONFIG cups-config REQUIRED)
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
find_library(CUPS_LIBRARY cups REQUIRED)
execute_process(COMMAND ${CUPS_CONFIG} --serverbin OUTPUT_VARIABLE CUPS_SERVERBIN OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CUPS_CONFIG} --datadir OUTPUT_VARIABLE CUPS_DATADIR OUTPUT_STRIP_TRAILING_WHITESPACE)
add_library(Cups::Cups UNKNOWN IMPORTED)
set_target_properties(Cups::Cups PROPERTIES IMPORTED_LOCATION ${CUPS_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${CUPS_INCLUDE_DIR})
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Cups DEFAULT_MSG CUPS_LIBRARY CUPS_INCLUDE_DIR)
