# add_wine_test(NAME <name> COMMAND <target> [args...]
#               [TIMEOUT <seconds>] [LABELS <label>...] [WRAPPED_BY <command>...])
# A test that runs a Windows program under the shared Wine prefix. COMMAND's first
# word is a target, so ctest runs it through the cross-compiling emulator of the
# build's lane. TIMEOUT (default 300) is the time the test may take on the x86_64
# lane; the lane's WINE_TIME_SCALE stretches it, the limit of each Wine run and
# the UI driver's waits alike. Tests of the i686 lane get the label i686 too, so
# that a test added once runs on both lanes and can be picked out on either.
# WRAPPED_BY runs a command (a script that prepares what Wine's programs cannot
# make, then runs the rest of its arguments) around the emulated program.
function(add_wine_test)
    cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "COMMAND;LABELS;WRAPPED_BY" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(labels ${ARG_LABELS})
    if(WINE_LANE STREQUAL "i686")
        list(APPEND labels i686)
    endif()
    # A Wine run ends a minute before ctest would give up on the test, so that
    # the program's own output tells what hung.
    math(EXPR run_limit "(${ARG_TIMEOUT} - 60) * ${WINE_TIME_SCALE}")
    math(EXPR test_limit "${ARG_TIMEOUT} * ${WINE_TIME_SCALE}")
    set(command ${ARG_COMMAND})
    if(ARG_WRAPPED_BY)
        # ctest puts the emulator only before a target that comes first.
        list(POP_FRONT command target)
        set(command ${ARG_WRAPPED_BY} ${CMAKE_CROSSCOMPILING_EMULATOR}
                    $<TARGET_FILE:${target}> ${command})
    endif()
    add_test(NAME ${ARG_NAME} COMMAND ${command})
    set_tests_properties(${ARG_NAME} PROPERTIES
        FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix TIMEOUT ${test_limit}
        ENVIRONMENT "WINE_TIMEOUT=${run_limit};UIDRIVER_TIME_SCALE=${WINE_TIME_SCALE}")
    if(labels)
        set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${labels}")
    endif()
endfunction()
