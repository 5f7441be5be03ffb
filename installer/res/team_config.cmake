# A translation team's settings file, read before the installer's settings are
# defined. Included from CMakeLists.txt beside this one.
#
# OMBRIX_TEAM_CONFIG names a CMake file that a team keeps beside its own files,
# made of plain set() lines of the installer's settings:
#
#   set(OMBRIX_TITLE "【某某汉化组】Sarneth 简体中文补丁v1.1 安装程序")
#   set(OMBRIX_README readme.txt)
#
# Relative paths in it are taken from the file's own folder. What the file sets
# goes into the cache (where the release script and the tests read it) and wins
# over a -D of the same setting; what it stops setting, or everything once
# OMBRIX_TEAM_CONFIG is emptied, goes back to its default. Editing the file makes
# the next build configure again.

set(OMBRIX_TEAM_CONFIG "" CACHE FILEPATH
    "A translation team's settings file: set() lines of the OMBRIX_* settings (empty: none)")

set(OMBRIX_TEAM_TEXT_SETTINGS OMBRIX_TITLE OMBRIX_RELEASE_NAME
    OMBRIX_ART_TITLE OMBRIX_ART_SUBTITLE OMBRIX_ART_TEAM
    OMBRIX_COMPANY OMBRIX_PRODUCT OMBRIX_DESCRIPTION OMBRIX_COPYRIGHT OMBRIX_FILE_VERSION
    OMBRIX_SIGN_TIMESTAMP OMBRIX_PATCH_VERSION OMBRIX_BUTTON_TEXT)
set(OMBRIX_TEAM_FILE_SETTINGS OMBRIX_README OMBRIX_VERSION_TEXT OMBRIX_PATCH_ARCHIVE
    OMBRIX_BACKGROUND OMBRIX_BUTTON_NORMAL OMBRIX_BUTTON_HOVER OMBRIX_SIGN_CERT OMBRIX_SIGN_KEY
    OMBRIX_GAME_VERSIONS)

# In a function, so that the file's own variables stay in there; gives back the
# settings it set, in <name>, and their values, in OMBRIX_TEAM_VALUE_<setting>.
function(ombrix_read_team_config file names)
    # A value no team would write: tells "left alone" from "set to empty".
    set(unset_mark "<ombrix: not set by the team file>")
    foreach(setting IN LISTS OMBRIX_TEAM_TEXT_SETTINGS OMBRIX_TEAM_FILE_SETTINGS)
        set(${setting} "${unset_mark}")
    endforeach()
    include("${file}")
    # A signing key's password written into the file would lie there in the
    # clear, and travel with the file: it is never read from it.
    if(DEFINED OMBRIX_SIGN_PASSWORD)
        set(OMBRIX_TEAM_PASSWORD_IN_FILE ON PARENT_SCOPE)
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    set(found)
    foreach(setting IN LISTS OMBRIX_TEAM_TEXT_SETTINGS OMBRIX_TEAM_FILE_SETTINGS)
        if(NOT "${${setting}}" STREQUAL "${unset_mark}")
            set(value "${${setting}}")
            if(setting IN_LIST OMBRIX_TEAM_FILE_SETTINGS AND NOT "${value}" STREQUAL "")
                get_filename_component(value "${value}" ABSOLUTE BASE_DIR "${folder}")
            endif()
            list(APPEND found ${setting})
            set(OMBRIX_TEAM_VALUE_${setting} "${value}" PARENT_SCOPE)
        endif()
    endforeach()
    set(${names} ${found} PARENT_SCOPE)
endfunction()

set(team_settings)
if(NOT "${OMBRIX_TEAM_CONFIG}" STREQUAL "")
    get_filename_component(team_config "${OMBRIX_TEAM_CONFIG}" ABSOLUTE)
    if(NOT EXISTS "${team_config}" OR IS_DIRECTORY "${team_config}")
        message(FATAL_ERROR "OMBRIX_TEAM_CONFIG: no such file: ${team_config}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${team_config}")
    ombrix_read_team_config("${team_config}" team_settings)
endif()

if(OMBRIX_TEAM_PASSWORD_IN_FILE)
    message(NOTICE "warning: OMBRIX_SIGN_PASSWORD: ${team_config}: the settings file sets the "
        "signing key's password; it is not used from there: delete the line and give it in the "
        "environment when releasing (export OMBRIX_SIGN_PASSWORD=...) / 设置文件里写了签名密码："
        "不会使用它，请删除这一行，发布时用环境变量 OMBRIX_SIGN_PASSWORD 提供")
endif()
# Nor is it kept in the cache, where -D would put it.
if(DEFINED CACHE{OMBRIX_SIGN_PASSWORD})
    unset(OMBRIX_SIGN_PASSWORD CACHE)
    message(NOTICE "warning: OMBRIX_SIGN_PASSWORD: not kept in the build's cache; give it in the "
        "environment when releasing / 签名密码不会保存在构建缓存中，请在发布时用环境变量提供")
endif()

# Dropped from the file since the last run: the definition that follows this
# file creates the entry again, with its default.
foreach(setting IN LISTS OMBRIX_TEAM_APPLIED)
    if(NOT setting IN_LIST team_settings)
        unset(${setting} CACHE)
    endif()
endforeach()
foreach(setting IN LISTS team_settings)
    if(setting IN_LIST OMBRIX_TEAM_FILE_SETTINGS)
        set(type FILEPATH)
    else()
        set(type STRING)
    endif()
    set(${setting} "${OMBRIX_TEAM_VALUE_${setting}}" CACHE ${type}
        "Set by the team's settings file (OMBRIX_TEAM_CONFIG)" FORCE)
endforeach()
set(OMBRIX_TEAM_APPLIED "${team_settings}" CACHE INTERNAL
    "The settings that OMBRIX_TEAM_CONFIG set on the last run")
