// A silent run (/S) does file work only: whatever it ends with, none of the
// window's DLLs, nor what they bring with them, is loaded into it. The built
// Ombrix.exe is copied into a fresh folder and run to its end under the
// debugging interface, which reports every module the system maps into it.
#include "TempFolder.h"
#include "UiDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::TempFolder;

// The window's DLLs, and those the system loads for them (Windows' and
// Wine's): the user interface, drawing, input methods, COM, the shell, the
// common controls, the picture codecs.
const std::set<std::wstring> WindowModules = {
    L"user32.dll",  L"gdi32.dll",   L"win32u.dll",  L"imm32.dll",    L"uxtheme.dll",
    L"ole32.dll",   L"combase.dll", L"rpcrt4.dll",  L"oleaut32.dll", L"shell32.dll",
    L"shlwapi.dll", L"comctl32.dll", L"windowscodecs.dll",
};

std::string Named(const std::vector<std::wstring>& names) {
    std::wstring text;
    for (const std::wstring& name : names) {
        text += name + L" ";
    }
    return uidriver::Utf8(text);
}

TEST(SilentRun, NoOutcomeLoadsAWindowModule) {
    TempFolder game;
    const std::wstring exe = game.Path() + L"Ombrix.exe";
    ASSERT_TRUE(CopyFileW((uidriver::FolderOfThisProgram() + L"Ombrix.exe").c_str(), exe.c_str(),
                          FALSE));
    struct Case {
        const char* what;
        bool makeGameFirst; // the game's two files put in the folder before the run
        bool holdArchive;   // patch.xp3 held open as the running game holds it
        const wchar_t* arguments;
        DWORD exitCode;
    };
    // In order: each run finds the folder as the one before left it.
    const Case cases[] = {
        {"not the game's folder", false, false, L"/S", 2},
        {"an unknown argument", false, false, L"/S /D=C:\\x", 64},
        {"nothing to restore", true, false, L"/S /restore", 6},
        {"an installation", false, false, L"/S", 0},
        {"a failure, with its reason in the log", false, true, L"/S /LOG=failure.log", 3},
        {"a second installation", false, false, L"/S", 0},
        {"the restore", false, false, L"/S /restore", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.makeGameFirst) {
            game.Write(L"brevanto.exe", "MZ the game");
            game.Write(L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.holdArchive) {
            held = CreateFileW((game.Path() + L"patch.xp3").c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        const uidriver::LoadedModules run =
            uidriver::RunListingModules(exe, game.Path(), c.arguments, L"", 60000);
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
        }
        EXPECT_EQ(run.exitCode, std::optional<DWORD>(c.exitCode)) << Named(run.names);
        std::vector<std::wstring> windowModules;
        std::copy_if(run.names.begin(), run.names.end(), std::back_inserter(windowModules),
                     [](const std::wstring& name) { return WindowModules.count(name) != 0; });
        EXPECT_TRUE(windowModules.empty()) << "loaded: " << Named(windowModules);
        // The listing itself holds: the system's own libraries are in it.
        EXPECT_NE(std::find(run.names.begin(), run.names.end(), L"kernel32.dll"), run.names.end())
            << Named(run.names);
    }

    // And it would see one: the same program without /S, whose first act is a
    // box, loads user32.dll (the run is stopped there).
    const uidriver::LoadedModules windowed =
        uidriver::RunListingModules(exe, game.Path(), L"/D=C:\\x", L"user32.dll", 60000);
    EXPECT_FALSE(windowed.exitCode.has_value()) << "ended without loading user32.dll: "
                                                << Named(windowed.names);
}

} // namespace
