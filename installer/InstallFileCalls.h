#pragma once

#include <windows.h>

namespace ombrix {

// The file operations of an installation and of its recovery, one virtual each,
// so that a test can make any single step fail, or stop the process there. The
// default forwards to the system. Each reports failure as the system does:
// FALSE (or an invalid handle) with the thread's last error set.
class InstallFileCalls {
public:
    virtual ~InstallFileCalls() = default;
    // A new file, held exclusively; fails when one exists.
    virtual HANDLE CreateNew(const wchar_t* path);
    virtual BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written);
    virtual BOOL Flush(HANDLE file);
    virtual BOOL Close(HANDLE file);
    // A second name for an existing file.
    virtual BOOL Link(const wchar_t* existing, const wchar_t* newName);
    // Renames a file; `replace` lets it take the place of an existing one in one step.
    virtual BOOL Rename(const wchar_t* from, const wchar_t* to, bool replace);
    virtual BOOL Delete(const wchar_t* path);

    static InstallFileCalls& System();
};

} // namespace ombrix
