/*
 * Cuts a path after its last backslash, so that a file name can be appended directly, as the
 * Notepad command does.
 */
#include "GameFolder.h"

#include "GameFiles.h"

#include <cwchar>

namespace ombrix {

std::wstring DeriveGameFolder(const std::wstring& modulePath) {
    const std::size_t last = modulePath.rfind(L'\\');
    return last == std::wstring::npos ? std::wstring() : modulePath.substr(0, last + 1);
}

std::wstring BuildNotepadCommand(const std::wstring& gameFolder) {
    return L"Notepad.exe " + gameFolder + ReadmeName;
}

} // namespace ombrix
