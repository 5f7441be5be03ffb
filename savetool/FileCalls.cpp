#include "FileCalls.h"

namespace savetool {

HANDLE FileCalls::Open(const char* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL FileCalls::Read(HANDLE file, void* buffer, DWORD size, DWORD* done) {
    return ReadFile(file, buffer, size, done, nullptr);
}

BOOL FileCalls::Write(HANDLE file, const void* buffer, DWORD size, DWORD* done) {
    return WriteFile(file, buffer, size, done, nullptr);
}

BOOL FileCalls::Flush(HANDLE file) {
    return FlushFileBuffers(file);
}

BOOL FileCalls::SetAttributes(const char* path, DWORD attributes) {
    return SetFileAttributesA(path, attributes);
}

BOOL FileCalls::Replace(const char* replaced, const char* replacement) {
    // The system's replace keeps the replaced file's access list, streams and
    // creation time on Windows, which a rename over it would not.
    return ReplaceFileA(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                        nullptr);
}

BOOL FileCalls::Move(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH);
}

BOOL FileCalls::Delete(const char* path) {
    return DeleteFileA(path);
}

FileCalls& FileCalls::System() {
    static FileCalls calls;
    return calls;
}

} // namespace savetool
