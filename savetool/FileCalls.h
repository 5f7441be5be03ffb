#pragma once

#include "UniqueHandle.h"

namespace savetool {

// The Win32 file calls that reading and rewriting a file go through, one virtual
// each, so that a test can make any single step fail. The default forwards to the
// system; byte-string paths go to the A-calls unconverted.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition);
    virtual BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* done);
    virtual BOOL Write(HANDLE file, const void* buffer, DWORD size, DWORD* done);
    virtual BOOL Rewind(HANDLE file);
    virtual BOOL SetEnd(HANDLE file);
    virtual BOOL Flush(HANDLE file);

    static FileCalls& System();
};

} // namespace savetool
