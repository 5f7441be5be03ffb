# Checks of the built Ombrix, included from this folder's CMakeLists.txt once
# EXE_MACHINE is set. Host Python, no Wine, like the checks of Tavrel.
#
# The payload paths are the cache variables of installer/res, and the pictures
# and title file those of this build (team_inputs.cmake): the resources are
# compared with the very files this build was given.

add_test(NAME exe.ombrix
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_exe.py
            --machine ${EXE_MACHINE} ${EXE_STRIPPED} --exe $<TARGET_FILE:Ombrix>)

foreach(name OMBRIX_BACKGROUND_PNG OMBRIX_BUTTON_NORMAL_PNG OMBRIX_BUTTON_HOVER_PNG
        OMBRIX_TITLE_FILE)
    get_directory_property(${name} DIRECTORY ${CMAKE_SOURCE_DIR}/installer/res DEFINITION ${name})
endforeach()

add_test(NAME exe.ombrix.resources
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_ombrix_resources.py
            $<TARGET_FILE:Ombrix>
            --readme "${OMBRIX_README}"
            --version-text "${OMBRIX_VERSION_TEXT}"
            --archive "${OMBRIX_PATCH_ARCHIVE}"
            --background "${OMBRIX_BACKGROUND_PNG}"
            --button-normal "${OMBRIX_BUTTON_NORMAL_PNG}"
            --button-hover "${OMBRIX_BUTTON_HOVER_PNG}"
            --title-file "${OMBRIX_TITLE_FILE}")

set_tests_properties(exe.ombrix exe.ombrix.resources PROPERTIES TIMEOUT 60)

# A translation team's installer built from its own settings file, in a
# scratch build folder with this build's toolchain, and checked against the
# team's inputs. A second configure and build: labelled slow.
add_test(NAME exe.ombrix.team
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/installer/tests/team/team_build_test.py
            --source ${CMAKE_SOURCE_DIR} --scratch ${CMAKE_CURRENT_BINARY_DIR}/team_build
            --cmake ${CMAKE_COMMAND} --generator ${CMAKE_GENERATOR}
            --toolchain ${CMAKE_TOOLCHAIN_FILE})
set_tests_properties(exe.ombrix.team PROPERTIES LABELS slow TIMEOUT 900 RUN_SERIAL ON)
