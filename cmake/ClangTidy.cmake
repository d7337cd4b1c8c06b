# SPDX-License-Identifier: Apache-2.0
# Target clang-tidy: runs clang-tidy with the project's .clang-tidy over every source of the
# project in the compilation database (src, tests, bench); fails on any finding.
find_program(RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy-14 run-clang-tidy.py)
find_program(CLANG_TIDY NAMES clang-tidy clang-tidy-14)
if(RUN_CLANG_TIDY AND CLANG_TIDY)
  add_custom_target(clang-tidy
    COMMAND ${RUN_CLANG_TIDY} -quiet -clang-tidy-binary ${CLANG_TIDY} -p ${PROJECT_BINARY_DIR}
            -extra-arg=-Wno-unknown-warning-option -j 16
            "^${PROJECT_SOURCE_DIR}/(src|tests|bench)/"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-tidy over the project's sources"
    VERBATIM)
else()
  add_custom_target(clang-tidy
    COMMAND ${CMAKE_COMMAND} -E echo "clang-tidy: clang-tidy or run-clang-tidy not found (package clang-tidy)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
