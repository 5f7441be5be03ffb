# The installer's resource ids as variables (OMBRIX_ID_IDR_README and so on),
# read from resource.h: the build's scripts then use the numbers that the
# program is compiled with, and a changed id needs one edit.
set(_ombrix_resource_header ${CMAKE_CURRENT_LIST_DIR}/resource.h)
file(STRINGS ${_ombrix_resource_header} _ombrix_defines
     REGEX "^#define[ \t]+[A-Z_]+[ \t]+[0-9]+[ \t]*$")
foreach(_line IN LISTS _ombrix_defines)
    string(REGEX MATCH "^#define[ \t]+([A-Z_]+)[ \t]+([0-9]+)" _ "${_line}")
    set(OMBRIX_ID_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
foreach(_name IDR_README IDR_VERSION_TEXT IDR_PATCH_ARCHIVE)
    if(NOT DEFINED OMBRIX_ID_${_name})
        message(FATAL_ERROR "${_ombrix_resource_header}: no #define of ${_name}")
    endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ombrix_resource_header})
