#include "InstallFileCalls.h"

namespace ombrix {

HANDLE InstallFileCalls::CreateNew(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL InstallFileCalls::Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) {
    return WriteFile(file, bytes, size, written, nullptr);
}

BOOL InstallFileCalls::Close(HANDLE file) {
    return CloseHandle(file);
}

BOOL InstallFileCalls::Rename(const wchar_t* from, const wchar_t* to) {
    return MoveFileExW(from, to, 0);
}

BOOL InstallFileCalls::Delete(const wchar_t* path) {
    return DeleteFileW(path);
}

InstallFileCalls& InstallFileCalls::System() {
    static InstallFileCalls calls;
    return calls;
}

} // namespace ombrix
