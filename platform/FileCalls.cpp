#include "FileCalls.h"

namespace platform {

HANDLE FileCalls::Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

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

BOOL FileCalls::Replace(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
    return ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                        nullptr);
}

BOOL FileCalls::Move(const wchar_t* from, const wchar_t* to, bool replace) {
    return MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0));
}

BOOL FileCalls::Link(const wchar_t* existing, const wchar_t* newName) {
    return CreateHardLinkW(newName, existing, nullptr);
}

BOOL FileCalls::Delete(const wchar_t* path) {
    return DeleteFileW(path);
}

BOOL FileCalls::MakeFolder(const wchar_t* path) {
    return CreateDirectoryW(path, nullptr);
}

BOOL FileCalls::RemoveFolder(const wchar_t* path) {
    return RemoveDirectoryW(path);
}

BOOL FileCalls::DeleteOnClose(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

BOOL FileCalls::FlushFolder(const wchar_t* folder) {
    // Write access is what makes the flush reach the folder's entries: opened
    // for reading only, the flush is refused (error 5) on Windows and on Wine.
    const HANDLE handle = CreateFileW(folder, GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    const BOOL flushed = FlushFileBuffers(handle);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return flushed;
}

FileCalls& FileCalls::System() {
    static FileCalls calls;
    return calls;
}

bool FolderFlushRefusalIsHarmless(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_ACCESS_DENIED;
}

} // namespace platform
