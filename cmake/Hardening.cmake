# The hardening Debian builds its packages with (dpkg-buildflags): fortified libc calls where the
# compiler optimises (they need it), a read-only relocation table bound at start, and no
# compiler identification section in the binaries.
add_compile_options(-fno-ident $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)
