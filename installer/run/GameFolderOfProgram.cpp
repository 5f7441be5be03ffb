#include "GameFolder.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace ombrix {

// The running executable's full path, however long.
std::wstring ThisProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring SystemFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length >= folder.size()) {
        folder.resize(length);
        GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    folder.resize(wcslen(folder.c_str()));
    return folder;
}

std::wstring GameFolderOfThisProgram() {
    return DeriveGameFolder(ThisProgramPath());
}

// Notepad from the system folder, never one found beside the installer, with
// the command as wide text so that any game folder or readme name survives.
void StartNotepadOnReadme(const std::wstring& gameFolder) {
    const std::wstring command = BuildNotepadCommand(gameFolder);
    const std::wstring notepad = SystemFolder() + L"\\notepad.exe";
    std::vector<wchar_t> commandLine(command.begin(), command.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(notepad.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

} // namespace ombrix
