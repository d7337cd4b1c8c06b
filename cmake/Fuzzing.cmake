# SPDX-License-Identifier: Apache-2.0
# vlquill_add_fuzzer(NAME SOURCES ... LIBS ... CORPUS dir)
# With VLQUILL_FUZZ (clang) the target is a libFuzzer program. Otherwise it is linked with a
# small replay driver, and ctest runs it over the seed corpus so every build replays the seeds.
#
# A fuzz build also instruments the project's own libraries (-fsanitize=fuzzer-no-link), so the
# fuzzers are guided by the coverage of the code they exercise, not only of their harness. The
# other programs of such a build link the coverage runtime for the same reason.
function(vlquill_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # The header-only checks the targets share (no test framework in a fuzz target).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(VLQUILL_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${F_CORPUS})
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME ${name}_corpus COMMAND ${name} ${F_CORPUS})
  endif()
  set_tests_properties(${name}_corpus PROPERTIES LABELS fuzz)
endfunction()

# The static libraries defined in dir and below.
function(_vlquill_static_libraries dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _vlquill_static_libraries(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Runs once every directory is known: instruments the libraries defined under src/.
function(_vlquill_instrument_project_libraries)
  _vlquill_static_libraries(${PROJECT_SOURCE_DIR} libraries)
  set(instrumented)
  foreach(library IN LISTS libraries)
    get_target_property(dir ${library} SOURCE_DIR)
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/src/")
      target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
      list(APPEND instrumented ${library})
    endif()
  endforeach()
  message(STATUS "Fuzz build: coverage instrumentation in ${instrumented}")
endfunction()

if(VLQUILL_FUZZ)
  add_link_options(-fsanitize=fuzzer-no-link)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vlquill_instrument_project_libraries)
endif()
