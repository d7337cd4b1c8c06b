# SPDX-License-Identifier: Apache-2.0
# Project-wide warning set; CI turns them into errors with VLQUILL_WERROR.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wformat-security -Wconversion)
if(VLQUILL_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 12 reports false "maybe-uninitialized" warnings inside std::variant and std::optional
# moves at -O2, and false "restrict" overlaps inside std::string's char_traits copies at -O3
# (a Release build); neither is actionable in our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized -Wno-restrict)
endif()
