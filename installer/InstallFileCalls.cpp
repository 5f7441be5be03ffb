/*
 * Hands each file step of the installation to one Win32 call and returns its result unchanged, so
 * the caller must check it.
 */
#include "InstallFileCalls.h"

namespace ombrix {

// CREATE_NEW fails when the name is taken, so no existing file is overwritten; share mode 0 keeps
// others out until the handle is closed.
HANDLE InstallFileCalls::CreateNew(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL InstallFileCalls::Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) {
    return WriteFile(file, bytes, size, written, nullptr);
}

BOOL InstallFileCalls::Flush(HANDLE file) {
    return FlushFileBuffers(file);
}

BOOL InstallFileCalls::Close(HANDLE file) {
    return CloseHandle(file);
}

// CreateHardLinkW takes the new name first, hence the swapped order.
BOOL InstallFileCalls::Link(const wchar_t* existing, const wchar_t* newName) {
    return CreateHardLinkW(newName, existing, nullptr);
}

BOOL InstallFileCalls::Rename(const wchar_t* from, const wchar_t* to, bool replace) {
    // Written through: the new name is on the disk when the call returns.
    return MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0));
}

BOOL InstallFileCalls::Delete(const wchar_t* path) {
    return DeleteFileW(path);
}

// Built at the first call and shared by all callers.
InstallFileCalls& InstallFileCalls::System() {
    static InstallFileCalls calls;
    return calls;
}

} // namespace ombrix
