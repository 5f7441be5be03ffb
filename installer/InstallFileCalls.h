#pragma once

#include <windows.h>

namespace ombrix {

// The file operations the installation makes, one virtual each, so that a test
// can make any single step fail. The default forwards to the system.
class InstallFileCalls {
public:
    virtual ~InstallFileCalls() = default;
    // A new file, held exclusively; fails when one exists.
    virtual HANDLE CreateNew(const wchar_t* path);
    virtual BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written);
    virtual BOOL Close(HANDLE file);
    virtual BOOL Rename(const wchar_t* from, const wchar_t* to);
    virtual BOOL Delete(const wchar_t* path);

    static InstallFileCalls& System();
};

} // namespace ombrix
