#pragma once

#include <windows.h>

namespace platform {

// The file calls that the programs' file code goes through, one virtual each, so
// that a test can make any single step fail with what the system documents for
// it (and leave the files as that outcome leaves them), or stop the process
// there. The default forwards to the system. Each reports failure as the system
// does: FALSE (or an invalid handle) with the thread's last error set. Paths are
// wide; a program that holds byte paths converts them as the A-calls would.
class FileCalls {
public:
    virtual ~FileCalls() = default;

    virtual HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags = FILE_ATTRIBUTE_NORMAL);
    virtual BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* done);
    virtual BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* done);
    // The file's data and size on the disk.
    virtual BOOL Flush(HANDLE file);
    virtual BOOL Close(HANDLE file);
    virtual BOOL SetAttributes(const wchar_t* path, DWORD attributes);
    // The system's replace: `replacement` takes the name `replaced`, whose former
    // file is kept under `backup`.
    virtual BOOL Replace(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);
    // Renames a file; `replace` lets it take the place of an existing one in one step.
    virtual BOOL Move(const wchar_t* from, const wchar_t* to, bool replace);
    // A second name for an existing file.
    virtual BOOL Link(const wchar_t* existing, const wchar_t* newName);
    virtual BOOL Delete(const wchar_t* path);
    virtual BOOL MakeFolder(const wchar_t* path);
    virtual BOOL RemoveFolder(const wchar_t* path);
    // Marks a file open through `file` (with DELETE access) to go when its last
    // handle closes.
    virtual BOOL DeleteOnClose(HANDLE file);
    // The folder's own entries (files made, renamed and removed in it) on the
    // disk: under Wine the one way found to have a rename survive a power cut on Linux
    // file systems, which keep a new name in memory until their next commit.
    virtual BOOL FlushFolder(const wchar_t* folder);

    static FileCalls& System();
};

// Whether a refused folder flush may be passed over: Windows answers
// ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED where the file system has no
// such flush (network redirectors, some FAT drivers), and ERROR_ACCESS_DENIED
// where the folder cannot be opened for writing its entries although files in
// it can be renamed. There the renames are as durable as the file system makes
// them by itself: the one other request a program can make is
// MOVEFILE_WRITE_THROUGH on a MoveFileEx (Move asks for it; ReplaceFile takes
// no such flag), and failing would not make them more durable, only report a
// change that was made as not made. Any other refusal (an I/O error) is not
// passed over.
bool FolderFlushRefusalIsHarmless(DWORD error);

} // namespace platform
