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

BOOL FileCalls::Rewind(HANDLE file) {
    return SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
}

BOOL FileCalls::SetEnd(HANDLE file) {
    return SetEndOfFile(file);
}

BOOL FileCalls::Flush(HANDLE file) {
    return FlushFileBuffers(file);
}

FileCalls& FileCalls::System() {
    static FileCalls calls;
    return calls;
}

} // namespace savetool
