# add_wine_test(NAME <name> COMMAND <target> [args...])
# A test that runs a Windows program under the shared Wine prefix. COMMAND's first
# word is a target, so ctest runs it through the cross-compiling emulator.
function(add_wine_test)
    cmake_parse_arguments(ARG "" "NAME" "COMMAND" ${ARGN})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
    set_tests_properties(${ARG_NAME} PROPERTIES
        FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix TIMEOUT 300)
endfunction()
