# SPDX-License-Identifier: Apache-2.0
# The hardening Debian builds its packages with (dpkg-buildflags): fortified libc calls where the
# compiler optimises (they need it; sanitizer builds check those calls themselves), a read-only
# relocation table bound at start, and no compiler identification section in the binaries.
add_compile_options(-fno-ident)
if(NOT VLQUILL_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
