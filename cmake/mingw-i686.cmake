set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# A 32-bit process gets 4 GiB of address space on 64-bit Windows only when its
# executable says it handles addresses past 2 GiB; the installer maps its whole
# payload. Here rather than in the first-configure flags so that every configure
# of an existing build folder keeps it.
add_link_options(LINKER:--large-address-aware)
