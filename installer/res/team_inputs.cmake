# A translation team's own installer: the window title, the pictures, and the
# check of everything the team hands the build. Included from CMakeLists.txt
# beside this one once the payload settings are defined (team_config.cmake may
# have set any of these first).
#
# Gives:
#   OMBRIX_BACKGROUND_PNG, OMBRIX_BUTTON_NORMAL_PNG, OMBRIX_BUTTON_HOVER_PNG
#                         the pictures this build carries
#   OMBRIX_TITLE_FILE     the title as a UTF-8 file, for the resource test
#   OMBRIX_FILE_VERSION_BUILT  the version record's number, as written
#   OMBRIX_PATCH_VERSION_BUILT the patch's version the installer carries
#   OMBRIX_PATCH_VERSION_HEADER the header that gives the resource script it
#   target ombrix_artwork draws the pictures when the team's texts ask for it
# and puts the title header on installer_win's include path.

set(OMBRIX_TITLE "【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序" CACHE STRING
    "The installer window's title")
set(OMBRIX_RELEASE_NAME "" CACHE STRING
    "The release zip's name; default derived from the patch's version")
set(OMBRIX_PATCH_VERSION "" CACHE STRING
    "The patch's version, compared with an installed patch's, e.g. 1.1 (empty: the version in the title)")
# Empty: the committed pictures' texts. Any of them set: the build draws the
# pictures itself (ImageMagick and the Noto CJK fonts).
set(OMBRIX_ART_TITLE "" CACHE STRING
    "Large text of the drawn background (empty: Sarneth)")
set(OMBRIX_ART_SUBTITLE "" CACHE STRING
    "Text below the background's title (empty: 简体中文补丁)")
set(OMBRIX_ART_TEAM "" CACHE STRING
    "Team name in the background's lower left corner (empty: Velloran 汉化组)")
# The version record (the executable's properties in Explorer). The defaults
# are the ones the installer has always carried.
set(OMBRIX_COMPANY "<公司名称>" CACHE STRING
    "Version record: CompanyName (the team)")
set(OMBRIX_PRODUCT "<产品名称>" CACHE STRING
    "Version record: ProductName")
set(OMBRIX_DESCRIPTION "Ombrix" CACHE STRING
    "Version record: FileDescription")
set(OMBRIX_COPYRIGHT "<版权声明>" CACHE STRING
    "Version record: LegalCopyright")
set(OMBRIX_FILE_VERSION "" CACHE STRING
    "Version record: file and product version, up to four numbers (empty: the title's version, 1.1 giving 1.1.0.1)")
# Signing the release (scripts/release.sh): the certificate, PEM or PKCS#12,
# and a PEM certificate's key. The key's password is never a setting: the
# release script takes it from the environment (OMBRIX_SIGN_PASSWORD).
set(OMBRIX_SIGN_CERT "" CACHE FILEPATH
    "Code-signing certificate for the release: PEM (with OMBRIX_SIGN_KEY) or PKCS#12 .p12/.pfx (empty: unsigned)")
set(OMBRIX_SIGN_KEY "" CACHE FILEPATH "PEM private key of OMBRIX_SIGN_CERT")
set(OMBRIX_SIGN_TIMESTAMP "" CACHE STRING
    "RFC 3161 timestamp server for the signature (empty: none)")
# The team's own pictures, each instead of the drawn one.
set(OMBRIX_BACKGROUND "" CACHE FILEPATH
    "Own background picture: PNG, 1024 x 768, 8-bit RGBA, not interlaced (empty: drawn)")
set(OMBRIX_BUTTON_NORMAL "" CACHE FILEPATH
    "Own button picture: PNG, 500 x 300, 8-bit RGBA, not interlaced, same alpha as the hover one (empty: drawn)")
set(OMBRIX_BUTTON_HOVER "" CACHE FILEPATH
    "Own button picture under the pointer: like OMBRIX_BUTTON_NORMAL, the same shape (empty: drawn)")
set(OMBRIX_BUTTON_TEXT "" CACHE STRING
    "What the own button pictures read, for the players' guide (needed with them; the drawn button reads 安装补丁)")

set(team_dir ${CMAKE_CURRENT_BINARY_DIR}/team)
file(MAKE_DIRECTORY ${team_dir})

# ---- the drawn pictures ----------------------------------------------------------

set(art_outputs)
if(NOT "${OMBRIX_ART_TITLE}${OMBRIX_ART_SUBTITLE}${OMBRIX_ART_TEAM}" STREQUAL "")
    set(art ${team_dir}/art)
    set(art_outputs ${art}/background.png ${art}/button_normal.png ${art}/button_hover.png)
    # The texts reach the script through a file, as they are. The file changes
    # only with them, so that a new text draws the pictures again (the
    # generators do not compare commands).
    file(WRITE ${team_dir}/art_texts.new "${OMBRIX_ART_TITLE}\n${OMBRIX_ART_SUBTITLE}\n${OMBRIX_ART_TEAM}\n")
    configure_file(${team_dir}/art_texts.new ${team_dir}/art_texts.txt COPYONLY)
    add_custom_command(OUTPUT ${art_outputs}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${art}
        COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/make_artwork.py
                --texts ${team_dir}/art_texts.txt ${art}
        # The script draws the icon too; the committed one stays, as it carries no text.
        BYPRODUCTS ${art}/Ombrix.ico
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_artwork.py ${team_dir}/art_texts.txt
        COMMENT "Drawing the installer's pictures with the team's texts"
        VERBATIM)
else()
    set(art ${CMAKE_CURRENT_SOURCE_DIR})
endif()
add_custom_target(ombrix_artwork DEPENDS ${art_outputs})
add_dependencies(ombrix_payload ombrix_artwork)

foreach(picture BACKGROUND BUTTON_NORMAL BUTTON_HOVER)
    if("${OMBRIX_${picture}}" STREQUAL "")
        string(TOLOWER ${picture} name)
        set(OMBRIX_${picture}_PNG ${art}/${name}.png)
    else()
        set(OMBRIX_${picture}_PNG ${OMBRIX_${picture}})
    endif()
endforeach()

# ---- the check of the team's inputs -----------------------------------------------

# Texts reach the check and the header through files: written as they are, so
# quotes, semicolons and backslashes need no escaping on the way.
set(text_args)
set(version_record_settings OMBRIX_COMPANY OMBRIX_PRODUCT OMBRIX_DESCRIPTION OMBRIX_COPYRIGHT)
foreach(setting OMBRIX_TITLE OMBRIX_RELEASE_NAME OMBRIX_ART_TITLE OMBRIX_ART_SUBTITLE
        OMBRIX_ART_TEAM OMBRIX_FILE_VERSION OMBRIX_PATCH_VERSION OMBRIX_BUTTON_TEXT
        ${version_record_settings})
    if(setting STREQUAL "OMBRIX_TITLE" OR setting IN_LIST version_record_settings
            OR NOT "${${setting}}" STREQUAL "")
        file(WRITE ${team_dir}/${setting}.txt "${${setting}}")
        list(APPEND text_args --text ${setting}=${team_dir}/${setting}.txt)
    endif()
endforeach()
set(OMBRIX_TITLE_FILE ${team_dir}/OMBRIX_TITLE.txt)

set(check_args --readme ${OMBRIX_README} --version-text ${OMBRIX_VERSION_TEXT})
set(checked_files ${OMBRIX_README} ${OMBRIX_VERSION_TEXT})
# The default readme is the project's own and has no byte-order mark on
# purpose; warning about it on every build would teach people to skip warnings.
if(NOT "${OMBRIX_README}" STREQUAL "${CMAKE_CURRENT_SOURCE_DIR}/payload/readme.txt")
    list(APPEND check_args --warn-no-bom)
endif()
# The stand-in archive is made by the build, from a script that writes the
# signature.
if(NOT "${OMBRIX_PATCH_ARCHIVE}" STREQUAL "${OMBRIX_SAMPLE_ARCHIVE}")
    list(APPEND check_args --archive ${OMBRIX_PATCH_ARCHIVE})
    list(APPEND checked_files ${OMBRIX_PATCH_ARCHIVE})
endif()
foreach(setting OMBRIX_SIGN_CERT OMBRIX_SIGN_KEY)
    if(NOT "${${setting}}" STREQUAL "")
        string(TOLOWER ${setting} option)
        string(REPLACE "ombrix_" "" option ${option})
        string(REPLACE "_" "-" option ${option})
        list(APPEND check_args --${option} ${${setting}})
        list(APPEND checked_files ${${setting}})
    endif()
endforeach()
# A team's buttons come in pairs (a drawn hover state would not match the
# team's normal one), and are held to the click region.
list(APPEND check_args --pair-buttons --warn-click-region --need-button-text)
foreach(picture BACKGROUND BUTTON_NORMAL BUTTON_HOVER)
    if(NOT "${OMBRIX_${picture}}" STREQUAL "")
        string(TOLOWER ${picture} option)
        string(REPLACE "_" "-" option ${option})
        list(APPEND check_args --${option} ${OMBRIX_${picture}})
        list(APPEND checked_files ${OMBRIX_${picture}})
    endif()
endforeach()

execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_team_inputs.py
            ${check_args} ${text_args}
    RESULT_VARIABLE check_result
    OUTPUT_VARIABLE check_output
    ERROR_VARIABLE check_errors)
# The drawn texts have to fit their bands, at the smallest legible size if need
# be: measured now, with the fonts the drawing uses, so that a text too long is
# refused with the rest rather than cut off in the picture.
if(art_outputs)
    execute_process(
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_artwork.py
                --check --texts ${team_dir}/art_texts.txt
        RESULT_VARIABLE fit_result
        OUTPUT_VARIABLE fit_output
        ERROR_VARIABLE fit_errors)
    if(fit_result EQUAL 1)
        string(APPEND check_output "${fit_output}")
        if(check_result EQUAL 0)
            set(check_result 1)
        endif()
    elseif(NOT fit_result EQUAL 0)
        message(FATAL_ERROR "make_artwork.py --check failed (${fit_result}):\n${fit_errors}")
    endif()
endif()
if(check_result EQUAL 1)
    # The findings as the check wrote them, one line each, without CMake's
    # wrapping and call stack around them; the error that stops the run last.
    message(NOTICE "\nThe installer cannot be built from these inputs / 无法用以下输入生成安装程序:\n"
        "${check_output}")
    message(FATAL_ERROR "Nothing was built. Change the setting or the file and configure again. "
        "/ 没有生成任何文件。请修改设置或文件后重新配置。")
elseif(NOT check_result EQUAL 0)
    message(FATAL_ERROR "check_team_inputs.py failed (${check_result}):\n${check_errors}")
elseif(NOT "${check_output}" STREQUAL "")
    message(NOTICE "${check_output}")
endif()
# A file edited in place has to be checked again before it is built in.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${checked_files} ${CMAKE_CURRENT_SOURCE_DIR}/check_team_inputs.py)

# ---- the title ---------------------------------------------------------------------

# Written only when the title changes, so a configure run rebuilds nothing else.
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_title_header.py
            ${OMBRIX_TITLE_FILE} ${team_dir}/ombrix_title.h
    RESULT_VARIABLE title_result
    ERROR_VARIABLE title_errors)
if(NOT title_result EQUAL 0)
    message(FATAL_ERROR "OMBRIX_TITLE: cannot write the title header: ${title_errors}")
endif()
# The title's header, for the code that shows or records it.
add_library(ombrix_title INTERFACE)
target_include_directories(ombrix_title INTERFACE ${team_dir})

# ---- the patch's version -----------------------------------------------------------

# The installer carries it as a resource and compares an installed patch's
# with it; the release's name and guide take it by the same rule.
file(WRITE ${team_dir}/OMBRIX_PATCH_VERSION.txt "${OMBRIX_PATCH_VERSION}")
set(OMBRIX_PATCH_VERSION_HEADER ${CMAKE_CURRENT_BINARY_DIR}/ombrix_patch_version.h)
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/team_names.py header
            ${OMBRIX_TITLE_FILE} ${team_dir}/OMBRIX_PATCH_VERSION.txt ${OMBRIX_PATCH_VERSION_HEADER}
    RESULT_VARIABLE patch_version_result
    OUTPUT_VARIABLE OMBRIX_PATCH_VERSION_BUILT
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE patch_version_errors)
if(NOT patch_version_result EQUAL 0)
    message(FATAL_ERROR "cannot write the patch version's header: ${patch_version_errors}")
endif()

# ---- the version record --------------------------------------------------------------

set(version_args)
foreach(setting OMBRIX_FILE_VERSION OMBRIX_PATCH_VERSION ${version_record_settings})
    file(WRITE ${team_dir}/${setting}.txt "${${setting}}")
    list(APPEND version_args ${setting}=${team_dir}/${setting}.txt)
endforeach()
set(OMBRIX_VERSION_HEADER ${CMAKE_CURRENT_BINARY_DIR}/ombrix_version.h)
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_version_header.py
            ${OMBRIX_VERSION_HEADER} ${OMBRIX_TITLE_FILE} ${version_args}
    RESULT_VARIABLE version_result
    OUTPUT_VARIABLE OMBRIX_FILE_VERSION_BUILT
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE version_errors)
if(NOT version_result EQUAL 0)
    message(FATAL_ERROR "cannot write the version record's header: ${version_errors}")
endif()
