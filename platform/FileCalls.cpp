#include "FileCalls.h"

#include "Handles.h"

namespace platform {

// Failure is INVALID_HANDLE_VALUE, not null. Without security attributes the handle is not
// inherited by child processes.
HANDLE FileCalls::Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

// The end of the file is no failure: the call returns TRUE with `*done` at 0. `done` must not be
// null, because no OVERLAPPED is passed.
BOOL FileCalls::Read(HANDLE file, void* buffer, DWORD size, DWORD* done) {
    return ReadFile(file, buffer, size, done, nullptr);
}

BOOL FileCalls::Write(HANDLE file, const void* bytes, DWORD size, DWORD* done) {
    return WriteFile(file, bytes, size, done, nullptr);
}

BOOL FileCalls::Flush(HANDLE file) {
    return FlushFileBuffers(file);
}

BOOL FileCalls::Close(HANDLE file) {
    return CloseHandle(file);
}

BOOL FileCalls::SetAttributes(const wchar_t* path, DWORD attributes) {
    return SetFileAttributesW(path, attributes);
}

// `replaced` must already exist; a null `backup` keeps no copy of it. The flag lets the
// replacement go through even when attributes or access rights of the old file cannot be carried
// over.
BOOL FileCalls::Replace(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
    return ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                        nullptr);
}

// Write-through makes the call return only once the move is on the disk. Without `replace` an
// existing target makes it fail, and since copying is not allowed, so does moving a file to
// another volume.
BOOL FileCalls::Move(const wchar_t* from, const wchar_t* to, bool replace) {
    return MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0));
}

// CreateHardLinkW takes the new name first, so the arguments change places here. Both names must
// lie on one volume.
BOOL FileCalls::Link(const wchar_t* existing, const wchar_t* newName) {
    return CreateHardLinkW(newName, existing, nullptr);
}

BOOL FileCalls::Delete(const wchar_t* path) {
    return DeleteFileW(path);
}

BOOL FileCalls::MakeFolder(const wchar_t* path) {
    return CreateDirectoryW(path, nullptr);
}

// Succeeds only for an empty folder.
BOOL FileCalls::RemoveFolder(const wchar_t* path) {
    return RemoveDirectoryW(path);
}

// The handle must have been opened with DELETE access. The file is marked through the handle, not
// through a path, and goes once its last handle is closed.
BOOL FileCalls::DeleteOnClose(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
// FolderFlushRefusalIsHarmless sorts the errors that come back from here.
BOOL FileCalls::FlushFolder(const wchar_t* folder) {
    // Write access is what makes the flush reach the folder's entries: opened
    // for reading only, the flush is refused (error 5) on Windows and on Wine.
    const unique_handle handle(CreateFileW(folder, GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
    if (!handle) {
        return FALSE;
    }
    return FlushFileBuffers(handle.get());
}

DWORD FileCalls::Attributes(const wchar_t* path) {
    return GetFileAttributesW(path);
}

// Appends to `names` without clearing it, subfolders included, as bare names without the folder.
// After a failure midway, the names found so far stay in it.
BOOL FileCalls::List(const wchar_t* folder, std::vector<std::wstring>& names) {
    std::wstring pattern = folder;
    if (!pattern.empty() && pattern.back() != L'\\') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    const unique_find search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                              FindExSearchNameMatch, nullptr, 0));
    if (!search) {
        return FALSE;
    }
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search.get(), &entry));
    // FindNextFileW returns FALSE both at the end and on an error; only this code tells a complete
    // list from one cut short.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        return FALSE;
    }
    // Clears the code of the normal end, so that it is not mistaken for a failure.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FileCalls::Inspect(const wchar_t* path, bool followLink, EntryFacts& facts) {
    const unique_handle entry(CreateFileW(
        path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    if (!entry) {
        return FALSE;
    }
    // The attributes alone: GetFileInformationByHandle also asks the volume
    // for its serial number, which under Wine 8 took 0.57 ms of an inspection,
    // against 0.05 ms for these attributes and as much for the final path
    // (measured on a folder, best of 30).
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &information,
                                      sizeof information)) {
        return FALSE;
    }
    facts.attributes = information.FileAttributes;
    facts.finalPath.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(entry.get(), facts.finalPath.data(),
                                      static_cast<DWORD>(facts.finalPath.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return FALSE;
        }
        const bool fits = length < facts.finalPath.size();
        facts.finalPath.resize(length);
        if (fits) {
            return TRUE;
        }
    }
}

// One shared instance, made at the first call; C++ makes that initialisation safe between threads.
FileCalls& FileCalls::System() {
    static FileCalls calls;
    return calls;
}

// Resolves a relative path against the current folder without checking that anything exists there.
// The buffer grows as in FileCalls::Inspect: a result of exactly 260 characters does not fit at
// first, asks for 261 and fits on the second pass. Empty on failure.
std::wstring FullPathOf(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return {};
        }
        const bool fits = length < full.size();
        full.resize(length);
        if (fits) {
            return full;
        }
    }
}

// Takes the last error of a failed FlushFolder. Any other code, such as ERROR_PATH_NOT_FOUND,
// counts as a real failure.
bool FolderFlushRefusalIsHarmless(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_ACCESS_DENIED;
}

// The steps that only look and change nothing on the disk. Open is not one of them, since its
// disposition may create or empty a file.
bool IsProbe(FileStep step) {
    return step == FileStep::Read || step == FileStep::Attributes || step == FileStep::List ||
           step == FileStep::Inspect;
}

// The result is a string literal, so nobody frees it. Two steps get their name from a detail of
// the call as well.
const char* StepName(const platform::FileCall& call) {
    switch (call.step) {
    case FileStep::Open:
        // Only CREATE_NEW counts as creating; CREATE_ALWAYS is named "open" too.
        return call.disposition == CREATE_NEW ? "create" : "open";
    case FileStep::Read:
        return "read";
    case FileStep::Write:
        return "write";
    case FileStep::Flush:
        return "flush";
    case FileStep::Close:
        return "close";
    case FileStep::SetAttributes:
        return "set attributes";
    case FileStep::Replace:
        return "replace";
    case FileStep::Move:
        return call.replace ? "rename over" : "rename";
    case FileStep::Link:
        return "link";
    case FileStep::Delete:
        return "delete";
    case FileStep::MakeFolder:
        return "make folder";
    case FileStep::RemoveFolder:
        return "remove folder";
    case FileStep::DeleteOnClose:
        return "delete on close";
    case FileStep::FlushFolder:
        return "flush folder";
    case FileStep::Attributes:
        return "attributes";
    case FileStep::List:
        return "list";
    case FileStep::Inspect:
        return "inspect";
    }
    return "?";
}

// Around works with BOOL, so the handle comes out through `opened`, and the lambda turns it into
// success or failure. It starts as invalid, so the caller sees a failed open if the lambda does
// not run. `call.opened` gives the hook access to the same variable.
HANDLE HookedFileCalls::Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                             DWORD flags) {
    HANDLE opened = INVALID_HANDLE_VALUE;
    FileCall call{FileStep::Open, path};
    call.disposition = disposition;
    call.flags = flags;
    call.opened = &opened;
    Around(call, [&] {
        opened = inner_.Open(path, access, share, disposition, flags);
        return opened != INVALID_HANDLE_VALUE ? TRUE : FALSE;
    });
    return opened;
}

// `call.done` is the caller's own counter, so the hook sees the count that the caller will see.
BOOL HookedFileCalls::Read(HANDLE file, void* buffer, DWORD size, DWORD* done) {
    FileCall call{FileStep::Read};
    call.file = file;
    call.size = size;
    call.done = done;
    return Around(call, [&] { return inner_.Read(file, buffer, size, done); });
}

BOOL HookedFileCalls::Write(HANDLE file, const void* bytes, DWORD size, DWORD* done) {
    FileCall call{FileStep::Write};
    call.file = file;
    call.bytes = bytes;
    call.size = size;
    call.done = done;
    return Around(call, [&] { return inner_.Write(file, bytes, size, done); });
}

// Calls on a handle carry no path; `call.file` is what identifies them.
BOOL HookedFileCalls::Flush(HANDLE file) {
    FileCall call{FileStep::Flush};
    call.file = file;
    return Around(call, [&] { return inner_.Flush(file); });
}

BOOL HookedFileCalls::Close(HANDLE file) {
    FileCall call{FileStep::Close};
    call.file = file;
    return Around(call, [&] { return inner_.Close(file); });
}

// The description holds the path but not the attributes to be set.
BOOL HookedFileCalls::SetAttributes(const wchar_t* path, DWORD attributes) {
    return Around({FileStep::SetAttributes, path},
                  [&] { return inner_.SetAttributes(path, attributes); });
}

// The first path is the file being replaced, the second the one taking its place. The backup's
// path is not part of the description.
BOOL HookedFileCalls::Replace(const wchar_t* replaced, const wchar_t* replacement,
                              const wchar_t* backup) {
    return Around({FileStep::Replace, replaced, replacement},
                  [&] { return inner_.Replace(replaced, replacement, backup); });
}

BOOL HookedFileCalls::Move(const wchar_t* from, const wchar_t* to, bool replace) {
    FileCall call{FileStep::Move, from, to};
    // StepName reads this to tell "rename over" from "rename".
    call.replace = replace;
    return Around(call, [&] { return inner_.Move(from, to, replace); });
}

BOOL HookedFileCalls::Link(const wchar_t* existing, const wchar_t* newName) {
    return Around({FileStep::Link, existing, newName},
                  [&] { return inner_.Link(existing, newName); });
}

BOOL HookedFileCalls::Delete(const wchar_t* path) {
    return Around({FileStep::Delete, path}, [&] { return inner_.Delete(path); });
}

BOOL HookedFileCalls::MakeFolder(const wchar_t* path) {
    return Around({FileStep::MakeFolder, path}, [&] { return inner_.MakeFolder(path); });
}

BOOL HookedFileCalls::RemoveFolder(const wchar_t* path) {
    return Around({FileStep::RemoveFolder, path}, [&] { return inner_.RemoveFolder(path); });
}

BOOL HookedFileCalls::DeleteOnClose(HANDLE file) {
    FileCall call{FileStep::DeleteOnClose};
    call.file = file;
    return Around(call, [&] { return inner_.DeleteOnClose(file); });
}

BOOL HookedFileCalls::FlushFolder(const wchar_t* folder) {
    return Around({FileStep::FlushFolder, folder}, [&] { return inner_.FlushFolder(folder); });
}

// Handled as in Open: the value travels beside Around's BOOL and starts as the failure value.
DWORD HookedFileCalls::Attributes(const wchar_t* path) {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    Around({FileStep::Attributes, path}, [&] {
        attributes = inner_.Attributes(path);
        return attributes != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
    });
    return attributes;
}

BOOL HookedFileCalls::List(const wchar_t* folder, std::vector<std::wstring>& names) {
    return Around({FileStep::List, folder}, [&] { return inner_.List(folder, names); });
}

// `followLink` reaches the inner call but not the description, so both kinds of inspection look
// alike to the hook.
BOOL HookedFileCalls::Inspect(const wchar_t* path, bool followLink, EntryFacts& facts) {
    return Around({FileStep::Inspect, path},
                  [&] { return inner_.Inspect(path, followLink, facts); });
}

// False means that the attributes could not be read, which includes a refused access as well as a
// missing entry.
bool Exists(FileCalls& calls, const std::wstring& path) {
    return calls.Attributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Inspect joins the folder and the relative name as they stand, so `folder` must end in a
// backslash.
EntriesOf::EntriesOf(FileCalls& calls, std::wstring folder)
    : calls_(calls), folder_(std::move(folder)) {}

// Finds links in two ways: by the entry's own reparse attribute, and by comparing where the entry
// really lies with where it should lie. With the folder at D:\Game and `data` a junction to E:\x,
// the entry data\a.bin is an ordinary file, but its final path lies under E:\x, so it is reported
// as a Link.
Entry EntriesOf::Inspect(const std::wstring& relative) {
    EntryFacts facts;
    if (!calls_.Inspect((folder_ + relative).c_str(), false, facts)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return {EntryKind::Missing, error};
        }
        // Any other error, such as a refused access, leaves open whether the entry exists, so it
        // is not called missing.
        return {EntryKind::Unknown, error};
    }
    // Tested before the folder attribute, because a junction carries both.
    if ((facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return {EntryKind::Link, ERROR_SUCCESS};
    }
    // The folder's own place is asked once, through any link: it may lie
    // behind one itself.
    if (folderFinal_.empty()) {
        EntryFacts folder;
        if (!calls_.Inspect(folder_.c_str(), true, folder)) {
            return {EntryKind::Unknown, GetLastError()};
        }
        folderFinal_ = folder.finalPath;
        // The final path of a volume's root already ends in a backslash, that of other folders
        // does not.
        if (folderFinal_.empty() || folderFinal_.back() != L'\\') {
            folderFinal_ += L'\\';
        }
    }
    const std::wstring expected = folderFinal_ + relative;
    // Case is ignored, as Windows does in file names. `relative` must be written as the final path
    // spells it, with backslashes and long names: a short 8.3 name would compare unequal and come
    // out as a Link.
    if (CompareStringOrdinal(expected.c_str(), static_cast<int>(expected.size()),
                             facts.finalPath.c_str(), static_cast<int>(facts.finalPath.size()),
                             TRUE) != CSTR_EQUAL) {
        return {EntryKind::Link, ERROR_SUCCESS};
    }
    return {(facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File,
            ERROR_SUCCESS};
}

} // namespace platform
