#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// What a handle opened on a name itself (never its target) tells of it.
struct EntryFacts {
    DWORD attributes = 0;   // FILE_ATTRIBUTE_REPARSE_POINT for a link Windows knows as one
    std::wstring finalPath; // where the handle leads, normalized
};

// The file calls that the programs' file code goes through, one virtual each, so
// that a test can make any single step fail with what the system documents for
// it (and leave the files as that outcome leaves them), or stop the process
// there. The default forwards to the system. Each reports failure as the system
// does: FALSE (or an invalid handle, or INVALID_FILE_ATTRIBUTES) with the
// thread's last error set. Paths are wide; a program that holds byte paths
// converts them as the A-calls would.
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
    // The attributes of a name (GetFileAttributesW): a probe, which follows a link.
    virtual DWORD Attributes(const wchar_t* path);
    // The names of a folder's entries but "." and "..", in the system's order.
    virtual BOOL List(const wchar_t* folder, std::vector<std::wstring>& names);
    // An entry opened for no access: with `followLink` false, the entry itself
    // (FILE_FLAG_OPEN_REPARSE_POINT), so that a link the system knows as one is
    // not followed and a handle says where a name leads where it does not (Wine
    // shows a Unix symbolic link as a plain file whose handle leads to the target).
    virtual BOOL Inspect(const wchar_t* path, bool followLink, EntryFacts& facts);
    // Whether the file code may make its calls from two threads at once, on
    // different files (the installer writes its small files beside its
    // archive). The system's calls may.
    virtual bool MayOverlap() const { return true; }

    static FileCalls& System();
};

// The absolute form of a path (GetFullPathNameW), empty when the system cannot
// make one.
std::wstring FullPathOf(const std::wstring& path);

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

// Which call of the seam a hook is around.
enum class FileStep {
    Open, Read, Write, Flush, Close, SetAttributes, Replace, Move, Link, Delete,
    MakeFolder, RemoveFolder, DeleteOnClose, FlushFolder, Attributes, List, Inspect,
};

// The calls that only look: reads and probes change nothing on the disk, so a
// campaign that stops a program before each step of its change passes them by.
bool IsProbe(FileStep step);

// One call as a hook sees it; only the fields of its kind are set.
struct FileCall {
    FileStep step;
    const wchar_t* path = nullptr;  // the name acted on: from, existing, replaced, folder
    const wchar_t* other = nullptr; // the second name: to, new name, replacement
    HANDLE file = nullptr;          // the handle acted on
    DWORD disposition = 0;          // Open
    DWORD flags = 0;                // Open
    const void* bytes = nullptr;    // Write
    DWORD size = 0;                 // Read, Write
    DWORD* done = nullptr;          // Read, Write: how much was
    bool replace = false;           // Move
    HANDLE* opened = nullptr;       // Open: the handle made, once the call is made
};

// A call's name in the words of a log or a campaign's table ("create",
// "rename over", "flush folder", ...).
const char* StepName(const FileCall& call);

// The seam with one hook around each call, for tests and benchmarks that stop,
// pace, time, log or fail the calls of the real file code: `call` makes the
// call through the inner seam and gives its outcome (FALSE with the last error
// set on failure). A hook may act before or after it, or fail the call without
// making it.
class HookedFileCalls : public FileCalls {
public:
    explicit HookedFileCalls(FileCalls& inner = FileCalls::System()) : inner_(inner) {}

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) override;
    BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* done) override;
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* done) override;
    BOOL Flush(HANDLE file) override;
    BOOL Close(HANDLE file) override;
    BOOL SetAttributes(const wchar_t* path, DWORD attributes) override;
    BOOL Replace(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) override;
    BOOL Move(const wchar_t* from, const wchar_t* to, bool replace) override;
    BOOL Link(const wchar_t* existing, const wchar_t* newName) override;
    BOOL Delete(const wchar_t* path) override;
    BOOL MakeFolder(const wchar_t* path) override;
    BOOL RemoveFolder(const wchar_t* path) override;
    BOOL DeleteOnClose(HANDLE file) override;
    BOOL FlushFolder(const wchar_t* folder) override;
    DWORD Attributes(const wchar_t* path) override;
    BOOL List(const wchar_t* folder, std::vector<std::wstring>& names) override;
    BOOL Inspect(const wchar_t* path, bool followLink, EntryFacts& facts) override;
    // A hook sees the calls one at a time and in one order, the order a
    // campaign counts and a log keeps, unless it says it takes them from two
    // threads at once.
    bool MayOverlap() const override { return false; }

protected:
    virtual BOOL Around(const FileCall& /*call*/, const std::function<BOOL()>& make) { return make(); }
    FileCalls& Inner() { return inner_; }

private:
    FileCalls& inner_;
};

// Whether a name exists, of any kind (a probe through the seam).
bool Exists(FileCalls& calls, const std::wstring& path);

// What stands under a name: nothing, a file or folder that is where its name
// says, or a link to elsewhere (a reparse point, or a name whose handle leads to
// another place). Unknown when the entry could not be inspected (`error`).
enum class EntryKind { Missing, File, Folder, Link, Unknown };
struct Entry {
    EntryKind kind = EntryKind::Missing;
    DWORD error = ERROR_SUCCESS;
};

// The entries of one folder that a program changes, seen so that no link is
// ever followed for a change: `folder` ends in a backslash and may itself lie
// behind a link (a game library on another drive); names below it may not.
class EntriesOf {
public:
    EntriesOf(FileCalls& calls, std::wstring folder);
    // `relative` (one or more components) inside the folder; a link in any of
    // its components makes it a link.
    Entry Inspect(const std::wstring& relative);
    const std::wstring& Folder() const { return folder_; }

private:
    FileCalls& calls_;
    std::wstring folder_;
    std::wstring folderFinal_; // where the folder leads, once asked
};

} // namespace platform
