# Checks of the built Ombrix, included from this folder's CMakeLists.txt once
# EXE_MACHINE is set. Host Python, no Wine, like the checks of Tavrel.
#
# The payload paths are the cache variables of installer/res: the resources are
# compared with the very files this build was given.

add_test(NAME exe.ombrix
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_exe.py
            --machine ${EXE_MACHINE} ${EXE_STRIPPED} --exe $<TARGET_FILE:Ombrix>)

add_test(NAME exe.ombrix.resources
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_ombrix_resources.py
            $<TARGET_FILE:Ombrix>
            --readme "${OMBRIX_README}"
            --version-text "${OMBRIX_VERSION_TEXT}"
            --archive "${OMBRIX_PATCH_ARCHIVE}")

set_tests_properties(exe.ombrix exe.ombrix.resources PROPERTIES TIMEOUT 60)
