// What the tests need around the programs: where they are, their resources,
// and text for messages.
#include "UiDriver.h"

namespace uidriver {

// GetModuleFileNameW returns the full buffer size when the path is cut off, so only a shorter
// length is accepted; otherwise the buffer doubles, from 260 to 520 and on. A failed call returns
// 0, which ends the loop and gives an empty folder.
std::wstring FolderOfThisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

HMODULE LoadResourcesOf(const std::wstring& path) {
    return LoadLibraryExW(path.c_str(), nullptr,
                          LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
}

std::wstring InWorkingFolder(const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring path = folder;
    // The root of a drive already ends in a backslash, other folders do not.
    if (!path.empty() && path.back() != L'\\') {
        path += L'\\';
    }
    return path + name;
}

// The first call only measures. Lengths are passed explicitly, so no terminator is counted.
std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

} // namespace uidriver
