# add_delay_imports(<name> <dll>...)
# An interface library <name> holding a delay-import library of each named
# system DLL (user32, gdi32, ...): a program whose calls into such a DLL are
# linked through it loads the DLL at the first call of one of its functions
# (through LoadLibrary, in the search order the program set by then) instead
# of before its first instruction. GNU ld 2.40 has no delay-load option; the
# libraries are made by the toolchain's dlltool (--output-delaylib) from a list
# of the DLL's functions read out of the toolchain's own import library
# (delay_import_def.py), and the helper they call, __delayLoadHelper2, is
# mingw-w64's own.
#
# And an interface library <name>_callers, for every library whose code calls
# these DLLs: it compiles that code with the macro that the system headers take
# for "this DLL itself is being built" (_USER32_, _GDI32_, _OLE32_), so that the
# DLL's functions are declared without dllimport and called through the load
# stub of each. GNU ld for i686 drops an import library member's stub that no
# symbol names (it takes the stub for the unused jump of an ordinary import),
# and a call through the import pointer alone would then find the pointer
# zero and jump to address 0 (seen with binutils 2.40). The x86_64 linker keeps
# every stub, and the same calls work there too; with the ordinary import
# libraries such calls go through their jumps.
#
# Link <name> into the shipped program only, as its last library: a function
# referenced by an archive that comes after it on the link line is taken from
# the ordinary import library instead, and any other code on the line (a test's
# driver, compiled without the macros) would reach the dropped stubs through
# the import pointers. tests/exe/check_exe.py checks what the program imports,
# and that every delay-import pointer starts out at its stub.
#
# What the delay-load path does not do: the x86_64 thunk of dlltool 2.40 saves
# only the integer argument registers around the loading, so a function with a
# floating-point argument (gdi32's AngleArc, say) must not be reached through
# it on its first call; on i686 the arguments are on the stack and safe. The
# linker does not fill in the image's delay-import directory either: the
# program finds its descriptors through the thunks, and tools that list a
# program's DLLs from the header miss these.
function(add_delay_imports name)
    set(folder ${CMAKE_BINARY_DIR}/delay-imports)
    set(script ${CMAKE_SOURCE_DIR}/cmake/delay_import_def.py)
    set(underscore)
    set(kill_at)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
        # __stdcall names: _Name@N in the objects, Name in the DLL.
        set(underscore --leading-underscore)
        set(kill_at -k)
    endif()
    set(libraries)
    set(header_macros)
    foreach(dll IN LISTS ARGN)
        if(dll STREQUAL "user32")
            list(APPEND header_macros _USER32_)
        elseif(dll STREQUAL "gdi32")
            list(APPEND header_macros _GDI32_)
        elseif(dll STREQUAL "ole32")
            list(APPEND header_macros _OLE32_)
        else()
            message(FATAL_ERROR "add_delay_imports: no header macro known for ${dll}")
        endif()
        find_library(DELAY_IMPORT_SOURCE_${dll} NAMES ${dll} REQUIRED NO_CACHE)
        set(def ${folder}/${dll}.def)
        set(library ${folder}/lib${dll}-delay.a)
        if(NOT TARGET delay_import_${dll})
            add_custom_command(OUTPUT ${library}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                COMMAND Python3::Interpreter ${script} ${CMAKE_NM} ${DELAY_IMPORT_SOURCE_${dll}}
                        ${dll}.dll ${def} ${underscore}
                COMMAND ${CMAKE_DLLTOOL} ${kill_at} --input-def ${def} --dllname ${dll}.dll
                        --output-delaylib ${library}
                DEPENDS ${script} ${DELAY_IMPORT_SOURCE_${dll}}
                WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                COMMENT "Making the delay-import library of ${dll}.dll"
                VERBATIM)
            add_custom_target(delay_import_${dll} DEPENDS ${library})
        endif()
        list(APPEND libraries ${library})
        list(APPEND built delay_import_${dll})
    endforeach()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${libraries})
    # An interface library's dependencies are its consumers' dependencies.
    add_dependencies(${name} ${built})
    add_library(${name}_callers INTERFACE)
    target_compile_definitions(${name}_callers INTERFACE ${header_macros})
endfunction()
