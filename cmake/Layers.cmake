# SPDX-License-Identifier: Apache-2.0
# vl_layer(AREA FOLDER LAYER...): the static library vl<AREA>_<FOLDER> for src/AREA/FOLDER, one
# layer of AREA's folders in the order LAYER...: it is linked to the libraries of the earlier
# folders and compiled against an include root of its own that holds links to src/common,
# src/platform, its own and the earlier folders only, so an include against the order fails to
# build. The folder's own CMakeLists.txt adds its sources and dependencies.
function(vl_layer area folder)
  set(layers ${ARGN})
  set(library vl${area}_${folder})
  add_library(${library} STATIC)
  set(root ${PROJECT_BINARY_DIR}/${area}-layers/${folder})
  file(MAKE_DIRECTORY ${root}/${area})
  foreach(shared common platform)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${shared} ${root}/${shared} SYMBOLIC)
  endforeach()
  list(FIND layers ${folder} position)
  foreach(i RANGE ${position})
    list(GET layers ${i} earlier)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${area}/${earlier} ${root}/${area}/${earlier} SYMBOLIC)
    if(NOT earlier STREQUAL folder)
      target_link_libraries(${library} PUBLIC vl${area}_${earlier})
    endif()
  endforeach()
  target_include_directories(${library} PRIVATE ${root})
endfunction()

# vl_shared_root(LIBRARY): compiles LIBRARY, one of src/common, against an include root of its
# own that holds links to src/common and src/platform only, so that an include of either
# program's folders fails to build. Programs and tests reach it through an interface library
# that adds the source tree.
function(vl_shared_root library)
  set(root ${PROJECT_BINARY_DIR}/common-root)
  file(MAKE_DIRECTORY ${root})
  foreach(shared common platform)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${shared} ${root}/${shared} SYMBOLIC)
  endforeach()
  target_include_directories(${library} PRIVATE ${root})
endfunction()
