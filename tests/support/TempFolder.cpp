/*
 * Gives each test its own directory tree on disk and turns what is in it into strings, sorted
 * lists and maps that can be compared. The constructor creates the tree, the file operations join
 * their names onto path_, and the destructor deletes everything from root_ down. Deleting, listing
 * and taking a snapshot share one directory walk, which relies on folder strings ending in a
 * backslash. The ANSI class holds no file logic: it converts names and forwards to the wide one,
 * while file bytes pass through unchanged.
 */
#include "TempFolder.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace testsupport {
namespace {

// A handle closed at the end of the scope.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (Valid()) {
            CloseHandle(handle_);
        }
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, other Windows calls as null; neither
    // may reach CloseHandle.
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// Calls `each` with every entry's name directly inside `folder` (ending in a
// backslash) and whether it is a folder.
template <class Each> void ForEachEntry(const std::wstring& folder, Each each) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
    // A folder that cannot be searched is treated as having no entries.
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = entry.cFileName;
        // Following these two would send the recursive callers back into the same folder or up
        // into its parent.
        if (name != L"." && name != L"..") {
            each(name, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

// Empties the folder before removing it, because RemoveDirectoryW refuses one that still has
// entries. Failures are ignored, so the destructor that calls this does not throw over a file
// still in use.
void RemoveTree(const std::wstring& folder) {
    ForEachEntry(folder, [&folder](const std::wstring& name, bool isFolder) {
        const std::wstring path = folder + name;
        // DeleteFileW refuses read-only files, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (isFolder) {
            RemoveTree(path + L"\\");
        } else {
            DeleteFileW(path.c_str());
        }
    });
    RemoveDirectoryW(folder.c_str());
}

void MakeNewFolder(const std::wstring& path) {
    // An existing folder is an error too, so a test cannot start with leftovers from an earlier
    // run.
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        throw std::runtime_error("cannot create the temporary folder " + Ansi(path));
    }
}

} // namespace

TempFolder::TempFolder(const std::wstring& leaf) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // The process id separates test programs running at once, the counter the objects within one:
    // process 1234 gets test-1234-1, then test-1234-2.
    static int serial = 0;
    root_ = std::wstring(temp) + L"test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++serial) + L"\\";
    MakeNewFolder(root_);
    path_ = root_;
    // From here path_ points below root_, so the file operations work in the leaf while removal
    // still starts at the root.
    if (!leaf.empty()) {
        path_ += leaf + L"\\";
        MakeNewFolder(path_);
    }
}

TempFolder::~TempFolder() {
    RemoveTree(root_);
}

void TempFolder::Write(const std::wstring& name, const std::string& bytes) const {
    const ScopedHandle file(CreateFileW((path_ + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // A write that stores fewer bytes than asked for counts as a failure, even if WriteFile
    // reports success.
    if (!file.Valid() ||
        !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        throw std::runtime_error("cannot write " + Ansi(path_ + name));
    }
}

std::string ReadWholeFile(const std::wstring& path) {
    // Sharing for writing lets the file be opened while another handle is still writing to it, if
    // that handle shares reading.
    const ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        throw std::runtime_error("cannot read " + Ansi(path));
    }
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    // A successful read of 0 bytes marks the end of the file. A file of 150000 bytes arrives as
    // 65536, 65536 and 18928.
    while (ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

std::string TempFolder::Read(const std::wstring& name) const {
    return ReadWholeFile(path_ + name);
}

void TempFolder::MakeFolder(const std::wstring& name) const {
    // The result is ignored, so naming a folder that already exists is harmless.
    CreateDirectoryW((path_ + name).c_str(), nullptr);
}

std::vector<std::wstring> TempFolder::Entries() const {
    std::vector<std::wstring> names;
    ForEachEntry(path_, [&names](const std::wstring& name, bool) { names.push_back(name); });
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::wstring, std::string>
TempFolder::Content(const std::vector<std::wstring>& byPresence) const {
    std::map<std::wstring, std::string> content;
    // A folder inside counts by its files, as "folder\\name"; an empty one as
    // "folder\\".
    const std::function<void(const std::wstring&)> add = [&](const std::wstring& prefix) {
        bool empty = true;
        ForEachEntry(path_ + prefix, [&](const std::wstring& name, bool isFolder) {
            empty = false;
            if (isFolder) {
                // The prefix grows with depth: for a folder a holding b.txt and an empty folder c,
                // the keys become "a\b.txt" and "a\c\".
                add(prefix + name + L"\\");
                return;
            }
            // Entries must match the path relative to path_, subfolders included; a match is not
            // opened at all.
            const bool presenceOnly =
                std::find(byPresence.begin(), byPresence.end(), prefix + name) != byPresence.end();
            content[prefix + name] = presenceOnly ? "(present)" : Read(prefix + name);
        });
        // An empty top folder adds no key, so the map itself is then empty.
        if (empty && !prefix.empty()) {
            content[prefix] = "(folder)";
        }
    };
    add(L"");
    return content;
}

std::string Ansi(const std::wstring& text) {
    // The first call only measures, the second converts. Passing the length explicitly keeps a
    // terminating null out of the count, and empty text gives size 0 and an empty string.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

std::wstring Wide(const std::string& bytes) {
    // Measured first because the counts can differ: in a double-byte code page, two bytes may
    // become one wide character.
    const int size =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

// path_ is computed from folder_, so folder_ must stay declared before it in the class.
AnsiTempFolder::AnsiTempFolder(const std::string& leaf)
    : folder_(Wide(leaf)), path_(Ansi(folder_.Path())) {}

void AnsiTempFolder::Write(const std::string& name, const std::string& bytes) const {
    folder_.Write(Wide(name), bytes);
}

std::string AnsiTempFolder::Read(const std::string& name) const {
    return folder_.Read(Wide(name));
}

void AnsiTempFolder::MakeFolder(const std::string& name) const {
    folder_.MakeFolder(Wide(name));
}

std::vector<std::string> AnsiTempFolder::Entries() const {
    std::vector<std::string> names;
    for (const std::wstring& name : folder_.Entries()) {
        names.push_back(Ansi(name));
    }
    // Sorted again because the order of the ANSI bytes can differ from that of the wide
    // characters.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
