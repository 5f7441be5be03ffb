# The Wines that a build's Windows tests run under. The x86_64 build (lane
# win64) runs them under the host's Wine (Debian 12's Wine 8, "wine") and again
# under Debian 13's Wine 10 ("wine10", tests/wine10); the i686 build (lane
# i686) under Debian 12's 32-bit Wine, emulated ("i686", tests/i686). For each:
# the prefix of a test's name, the label its tests get, the folder of its
# groups' state, and the factor that stretches every time limit of its tests
# (ctest's, a Wine run's and the UI driver's waits) over the quiet times
# measured on the host's Wine.
if(WINE_LANE STREQUAL "win64")
    set(WINE_RUNS wine wine10)
    set(WINE_RUN_wine_PREFIX "")
    set(WINE_RUN_wine_LABEL "")
    set(WINE_RUN_wine_STATE ${WINE_STATE_DIR})
    set(WINE_RUN_wine_SCALE ${WINE_TIME_SCALE})
    set(WINE_RUN_wine10_PREFIX wine10.)
    set(WINE_RUN_wine10_LABEL wine10)
    set(WINE_RUN_wine10_STATE ${CMAKE_BINARY_DIR}/wine10)
    # Measured: Wine 10's quiet times are within a few percent of Wine 8's.
    set(WINE_RUN_wine10_SCALE ${WINE_TIME_SCALE})
elseif(WINE_LANE STREQUAL "i686")
    set(WINE_RUNS i686)
    set(WINE_RUN_i686_PREFIX "")
    set(WINE_RUN_i686_LABEL i686)
    set(WINE_RUN_i686_STATE ${WINE_STATE_DIR})
    set(WINE_RUN_i686_SCALE ${WINE_TIME_SCALE})
else()
    set(WINE_RUNS)
endif()

# Time limits fail only hangs. QUIET, recorded beside each add_wine_test, is the
# test's time under the host's Wine on an idle two-core machine (ctest's figure
# in `ctest --preset win64 -j2`). A Wine run may take WINE_TEST_HEADROOM times
# that (at least WINE_TEST_FLOOR seconds), times its Wine's factor; ctest's own
# limit, the outer guard, is a minute (stretched likewise) longer, so that the
# run's end says what hung. A test with PROGRESS reports progress as it goes (a
# line a step, flushed): PROGRESS is its longest quiet time without output, and
# only a silence of WINE_TEST_HEADROOM times that (at least WINE_TEST_FLOOR
# seconds, stretched) ends it; its outer guard is WINE_TEST_PROGRESS_GUARD times
# its quiet time, stretched.
set(WINE_TEST_HEADROOM 20)
set(WINE_TEST_FLOOR 60)
set(WINE_TEST_PROGRESS_GUARD 50)

# wine_test_span(<out> <seconds>): <seconds> (a measured time, rounded up to
# whole seconds) times WINE_TEST_HEADROOM, at least WINE_TEST_FLOOR.
function(wine_test_span out seconds)
    if(NOT seconds MATCHES "^([0-9]+)(\\.([0-9]*))?$")
        message(FATAL_ERROR "add_wine_test: ${seconds} is not a number of seconds")
    endif()
    set(whole ${CMAKE_MATCH_1})
    if("${CMAKE_MATCH_3}" MATCHES "[1-9]" OR whole EQUAL 0)
        math(EXPR whole "${whole} + 1")
    endif()
    math(EXPR span "${whole} * ${WINE_TEST_HEADROOM}")
    if(span LESS WINE_TEST_FLOOR)
        set(span ${WINE_TEST_FLOOR})
    endif()
    set(${out} ${span} PARENT_SCOPE)
    set(${out}_WHOLE ${whole} PARENT_SCOPE)
endfunction()

# set_test_limit(<test>... QUIET <seconds>): ctest's limit for tests that no
# add_wine_test made (builds, scripts, campaigns), by the same rule: QUIET, the
# test's time in the test command on idle cores (ctest's figure, beside the
# other lane's tests), times WINE_TEST_HEADROOM, at least WINE_TEST_FLOOR. At a
# load near 22 on two cores such tests took up to twelve times that figure
# (release.reproducible: 1,237 s against 102 s), and up to 21 times their time
# run alone: a figure taken alone leaves too little.
function(set_test_limit)
    cmake_parse_arguments(ARG "" "QUIET" "" ${ARGN})
    if(NOT ARG_QUIET)
        message(FATAL_ERROR "set_test_limit(${ARG_UNPARSED_ARGUMENTS}): QUIET <seconds> is missing")
    endif()
    wine_test_span(span ${ARG_QUIET})
    set_tests_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES TIMEOUT ${span})
endfunction()

# add_wine_test(NAME <name> COMMAND <target> [args...] QUIET <seconds>
#               [PROGRESS <seconds>] [GROUP <group>] [LABELS <label>...]
#               [WRAPPED_BY <command>...])
# A test that runs a Windows program under each Wine of the build's lane (for
# the win64 lane: <name> under Wine 8, wine10.<name> under Wine 10, labelled
# wine10), so that a test added once runs under all of them and can be picked
# out by its label. COMMAND's first word is a target, so ctest runs it through
# the cross-compiling emulator, tests/wine/wine-run.sh, which finds the Wine and
# its prefix through WINE_STATE. Tests of one GROUP (default "main") share one
# prefix and one virtual display and run one at a time; groups (of one Wine or
# of two) have a prefix and a display each, started by their own fixture, so
# that ctest -j runs them side by side. A group's prefix lives in the Wine's
# state folder, <group> below it. QUIET and PROGRESS: the time limits above.
# WRAPPED_BY runs a command (a script that prepares what Wine's programs cannot
# make, then runs the rest of its arguments) around the emulated program. Under
# a second Wine the test runs in its own working folder (the test's build folder
# and the Wine's name), and paths below the test's build folder in WRAPPED_BY
# move there too, so that Wines run side by side share no scratch files.
function(add_wine_test)
    cmake_parse_arguments(ARG "" "NAME;QUIET;PROGRESS;GROUP" "COMMAND;LABELS;WRAPPED_BY" ${ARGN})
    if(NOT ARG_QUIET)
        message(FATAL_ERROR "add_wine_test(${ARG_NAME}): QUIET <seconds> is missing: the test's "
            "time under the host's Wine on an idle machine, from which its limits come")
    endif()
    if(NOT ARG_GROUP)
        set(ARG_GROUP main)
    endif()
    set_property(GLOBAL APPEND PROPERTY WINE_TEST_GROUPS ${ARG_GROUP})
    wine_test_span(span ${ARG_QUIET})
    if(ARG_PROGRESS)
        wine_test_span(silence ${ARG_PROGRESS})
    endif()
    foreach(run IN LISTS WINE_RUNS)
        set(scale ${WINE_RUN_${run}_SCALE})
        set(name ${WINE_RUN_${run}_PREFIX}${ARG_NAME})
        set(labels ${ARG_LABELS} ${WINE_RUN_${run}_LABEL})
        if(ARG_PROGRESS)
            set(run_limit 0)
            math(EXPR stall "${silence} * ${scale}")
            math(EXPR test_limit "${span_WHOLE} * ${WINE_TEST_PROGRESS_GUARD} * ${scale}")
            if(test_limit LESS stall)
                math(EXPR test_limit "${stall} + 60 * ${scale}")
            endif()
        else()
            math(EXPR run_limit "${span} * ${scale}")
            set(stall 0)
            math(EXPR test_limit "${run_limit} + 60 * ${scale}")
        endif()
        set(command ${ARG_COMMAND})
        set(working ${CMAKE_CURRENT_BINARY_DIR})
        if(WINE_RUN_${run}_PREFIX)
            set(working ${CMAKE_CURRENT_BINARY_DIR}/${run})
            file(MAKE_DIRECTORY ${working})
        endif()
        if(ARG_WRAPPED_BY)
            set(wrapper)
            foreach(word IN LISTS ARG_WRAPPED_BY)
                string(REPLACE "${CMAKE_CURRENT_BINARY_DIR}" "${working}" word "${word}")
                list(APPEND wrapper "${word}")
            endforeach()
            # ctest puts the emulator only before a target that comes first.
            list(POP_FRONT command target)
            set(command ${wrapper} ${CMAKE_CROSSCOMPILING_EMULATOR}
                        $<TARGET_FILE:${target}> ${command})
        endif()
        add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${working})
        set_tests_properties(${name} PROPERTIES
            FIXTURES_REQUIRED ${run}.${ARG_GROUP} RESOURCE_LOCK wineprefix.${run}.${ARG_GROUP}
            TIMEOUT ${test_limit}
            ENVIRONMENT "WINE_STATE=${WINE_RUN_${run}_STATE}/${ARG_GROUP};WINE_TIMEOUT=${run_limit};WINE_STALL=${stall};WINE_TEST_NAME=${name};UIDRIVER_TIME_SCALE=${scale}")
        if(labels)
            set_tests_properties(${name} PROPERTIES LABELS "${labels}")
        endif()
    endforeach()
endfunction()

# add_wine_fixtures(<run> COMMAND <start and stop command>...
#                   [START_TIMEOUT <seconds>])
# For every group that add_wine_test met, under the Wine <run> of WINE_RUNS:
# <run>.start.<group>, which runs the command with "start STATE/<group>" (STATE
# the Wine's state folder), and <run>.stop.<group> with "stop ...", the setup
# and cleanup of the group's fixture <run>.<group>. Call it after every
# add_wine_test.
function(add_wine_fixtures run)
    cmake_parse_arguments(ARG "" "START_TIMEOUT" "COMMAND" ${ARGN})
    get_property(groups GLOBAL PROPERTY WINE_TEST_GROUPS)
    list(REMOVE_DUPLICATES groups)
    set(label ${WINE_RUN_${run}_LABEL})
    foreach(group IN LISTS groups)
        set(state ${WINE_RUN_${run}_STATE}/${group})
        add_test(NAME ${run}.start.${group} COMMAND ${ARG_COMMAND} start ${state})
        set_tests_properties(${run}.start.${group} PROPERTIES
            FIXTURES_SETUP ${run}.${group} RESOURCE_LOCK wineprefix.${run}.${group}
            TIMEOUT ${ARG_START_TIMEOUT})
        add_test(NAME ${run}.stop.${group} COMMAND ${ARG_COMMAND} stop ${state})
        set_tests_properties(${run}.stop.${group} PROPERTIES
            FIXTURES_CLEANUP ${run}.${group} RESOURCE_LOCK wineprefix.${run}.${group} TIMEOUT 60)
        if(label)
            set_tests_properties(${run}.start.${group} ${run}.stop.${group} PROPERTIES
                LABELS "${label}")
        endif()
    endforeach()
endfunction()
