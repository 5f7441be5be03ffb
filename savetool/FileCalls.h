#pragma once

#include "UniqueHandle.h"

namespace savetool {

// The Win32 file calls that reading and rewriting a file go through, one virtual
// each, so that a test can make any single step fail, or stop the process there.
// The default forwards to the system; byte-string paths go to the A-calls
// unconverted.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition);
    virtual BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* done);
    virtual BOOL Write(HANDLE file, const void* buffer, DWORD size, DWORD* done);
    virtual BOOL Flush(HANDLE file);
    virtual BOOL SetAttributes(const char* path, DWORD attributes);
    // `replacement` takes the place of `replaced` in one step; both absolute.
    virtual BOOL Replace(const char* replaced, const char* replacement);
    // Renames a file whose new name is free.
    virtual BOOL Move(const char* from, const char* to);
    virtual BOOL Delete(const char* path);

    static FileCalls& System();
};

} // namespace savetool
