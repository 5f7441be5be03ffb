/*
 * Gives tests a scratch folder on the real disk through the wide-character Win32 calls. The
 * constructor makes the folder and stores its path with a trailing backslash, and the other
 * methods form full paths by plain concatenation, so they rely on that backslash. Destruction
 * empties the folder depth first, without reporting what could not be removed.
 */
#include "WideTempFolder.h"

#include <algorithm>
#include <stdexcept>

namespace ombrix::testing {
namespace {

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // The "continue" still reaches FindNextFileW in the loop's condition. Without this
            // test, ".." would send the removal up into the parent folder.
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + name;
            // DeleteFileW refuses a read-only file, so the attributes are reset first.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + L"\\");
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    // Comes last because RemoveDirectoryW takes only an empty folder.
    RemoveDirectoryW(folder.c_str());
}

} // namespace

WideTempFolder::WideTempFolder() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    static int serial = 0;
    // The process id keeps test programs running side by side apart, the serial the objects within
    // one: the second folder of process 1234 is "ombrix-1234-2\".
    path_ = std::wstring(temp) + L"ombrix-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++serial) + L"\\";
    // Fails also when the name exists. The throw leaves the object unconstructed, so its
    // destructor never removes a folder it did not make.
    if (!CreateDirectoryW(path_.c_str(), nullptr)) {
        throw std::runtime_error("cannot create a temporary folder");
    }
}

WideTempFolder::~WideTempFolder() {
    RemoveTree(path_);
}

void WideTempFolder::Write(const std::wstring& name, const std::string& bytes) const {
    HANDLE file = CreateFileW((path_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok =
        file != INVALID_HANDLE_VALUE &&
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    if (!ok) {
        throw std::runtime_error("cannot write a test file");
    }
}

std::string ReadWholeFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Stands for every failed open, not just an absent file; an empty file gives an empty
        // string.
        return "(missing)";
    }
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    // At the end of a file ReadFile succeeds with zero bytes, which ends the loop.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    CloseHandle(file);
    return bytes;
}

std::string WideTempFolder::Read(const std::wstring& name) const {
    return ReadWholeFile(path_ + name);
}

void WideTempFolder::MakeFolder(const std::wstring& name) const {
    CreateDirectoryW((path_ + name).c_str(), nullptr);
}

std::vector<std::wstring> WideTempFolder::Entries() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path_ + L"*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(name);
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    // The search's order depends on the file system; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace ombrix::testing
