# add_wine_test(NAME <name> COMMAND <target> [args...] [GROUP <group>]
#               [TIMEOUT <seconds>] [LABELS <label>...] [WRAPPED_BY <command>...])
# A test that runs a Windows program under a Wine prefix of the build's lane.
# COMMAND's first word is a target, so ctest runs it through the cross-compiling
# emulator of the build's lane. Tests of one GROUP (default "main") share one
# prefix and one virtual display and run one at a time; groups have a prefix and
# a display each, started by their own fixture, so that ctest -j runs them side
# by side. A group's prefix lives in WINE_STATE_DIR/<group>, which the lane's
# run script takes from WINE_STATE. TIMEOUT (default 300) is the time the test
# may take on the x86_64 lane; the lane's WINE_TIME_SCALE stretches it, the
# limit of each Wine run and the UI driver's waits alike. Tests of the i686
# lane get the label i686 too, so that a test added once runs on both lanes and
# can be picked out on either. WRAPPED_BY runs a command (a script that
# prepares what Wine's programs cannot make, then runs the rest of its
# arguments) around the emulated program.
function(add_wine_test)
    cmake_parse_arguments(ARG "" "NAME;TIMEOUT;GROUP" "COMMAND;LABELS;WRAPPED_BY" ${ARGN})
    if(NOT ARG_GROUP)
        set(ARG_GROUP main)
    endif()
    set_property(GLOBAL APPEND PROPERTY WINE_TEST_GROUPS ${ARG_GROUP})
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
        FIXTURES_REQUIRED wine.${ARG_GROUP} RESOURCE_LOCK wineprefix.${ARG_GROUP}
        TIMEOUT ${test_limit}
        ENVIRONMENT "WINE_STATE=${WINE_STATE_DIR}/${ARG_GROUP};WINE_TIMEOUT=${run_limit};UIDRIVER_TIME_SCALE=${WINE_TIME_SCALE}")
    if(labels)
        set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${labels}")
    endif()
endfunction()

# add_wine_fixtures(<lane> <start and stop command>... [START_TIMEOUT <seconds>]
#                   [LABELS <label>...])
# For every group that add_wine_test met: <lane>.start.<group>, which runs the
# command with "start WINE_STATE_DIR/<group>", and <lane>.stop.<group> with
# "stop ...", the setup and cleanup of the group's fixture. Call it after every
# add_wine_test.
function(add_wine_fixtures lane)
    cmake_parse_arguments(ARG "" "START_TIMEOUT" "COMMAND;LABELS" ${ARGN})
    get_property(groups GLOBAL PROPERTY WINE_TEST_GROUPS)
    list(REMOVE_DUPLICATES groups)
    foreach(group IN LISTS groups)
        set(state ${WINE_STATE_DIR}/${group})
        add_test(NAME ${lane}.start.${group} COMMAND ${ARG_COMMAND} start ${state})
        set_tests_properties(${lane}.start.${group} PROPERTIES
            FIXTURES_SETUP wine.${group} RESOURCE_LOCK wineprefix.${group}
            TIMEOUT ${ARG_START_TIMEOUT})
        add_test(NAME ${lane}.stop.${group} COMMAND ${ARG_COMMAND} stop ${state})
        set_tests_properties(${lane}.stop.${group} PROPERTIES
            FIXTURES_CLEANUP wine.${group} RESOURCE_LOCK wineprefix.${group} TIMEOUT 60)
        if(ARG_LABELS)
            set_tests_properties(${lane}.start.${group} ${lane}.stop.${group} PROPERTIES
                LABELS "${ARG_LABELS}")
        endif()
    endforeach()
endfunction()
