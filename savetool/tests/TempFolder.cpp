/*
 * Gives a test its own directory on disk and takes it away again when the object ends. The
 * constructor settles path_, and Write, Read, MakeFolder and Entries then resolve their names
 * against it by plain concatenation, which is why it keeps its closing backslash. The destructor
 * works back from path_ to the outermost directory it made and deletes that tree.
 */
#include "TempFolder.h"

#include <algorithm>
#include <stdexcept>

namespace savetool::testing {

TempFolder::TempFolder(const std::string& leaf) {
    char temp[MAX_PATH + 1];
    GetTempPathA(MAX_PATH + 1, temp);
    // The process id separates test programs that run at once, the counter separates folders
    // within one program. If the name already exists, CreateDirectoryA fails and the constructor
    // throws, so a test can't start on old files.
    static int serial = 0;
    path_ = std::string(temp) + "savetool-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++serial) + "\\";
    if (!CreateDirectoryA(path_.c_str(), nullptr)) {
        throw std::runtime_error("cannot create " + path_);
    }
    if (!leaf.empty()) {
        path_ += leaf + "\\";
        if (!CreateDirectoryA(path_.c_str(), nullptr)) {
            throw std::runtime_error("cannot create " + path_);
        }
    }
}

TempFolder::~TempFolder() {
    // Remove from the first created folder up, whatever the leaf.
    char temp[MAX_PATH + 1];
    GetTempPathA(MAX_PATH + 1, temp);
    // The search starts behind the temporary path, so it finds the backslash after the first
    // created folder: with "C:\T\" (5 characters) and "C:\T\savetool-12-1\leaf\" it stops at 18
    // and leaves "C:\T\savetool-12-1". The leaf is never scanned, so a 0x5C byte inside a code
    // page 932 character does no harm.
    const std::size_t end = path_.find('\\', std::string(temp).size());
    RemoveTree(path_.substr(0, end));
}

void TempFolder::RemoveTree(const std::string& path) const {
    WIN32_FIND_DATAA entry;
    const unique_find search(FindFirstFileA((path + "\\*").c_str(), &entry));
    if (search) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string full = path + "\\" + name;
            // DeleteFileA refuses read-only files, so the attributes are cleared first. The
            // directory test below still uses the ones the search returned.
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(search.get(), &entry));
    }
    // Comes last because Windows removes a directory only when it is empty.
    RemoveDirectoryA(path.c_str());
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
    const unique_handle file(CreateFileA((path_ + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file ||
        !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        throw std::runtime_error("cannot write " + path_ + name);
    }
}

std::string TempFolder::Read(const std::string& name) const {
    const unique_handle file(CreateFileA((path_ + name).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        throw std::runtime_error("cannot read " + path_ + name);
    }
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    // A successful read of 0 bytes marks the end of the file. Appending by count keeps embedded
    // zero bytes.
    while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

void TempFolder::MakeFolder(const std::string& name) const {
    CreateDirectoryA((path_ + name).c_str(), nullptr);
}

std::vector<std::string> TempFolder::Entries() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const unique_find search(FindFirstFileA((path_ + "*").c_str(), &entry));
    if (search) {
        do {
            const std::string name = entry.cFileName;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        } while (FindNextFileA(search.get(), &entry));
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace savetool::testing
