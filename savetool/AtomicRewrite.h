#pragma once

#include "ConfigText.h"
#include "FileCalls.h"
#include "Handles.h"
#include "Retry.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace savetool {

// One file rewritten whole so that, at every instant (a kill or a power cut
// included), the file or what the next start makes of it holds either its former
// bytes or the new ones, whole; and so that a reported success survives a power
// cut right after it.
//
// The names beside FILE, each of which the next start knows:
//   FILE.tavrel-part  the new text while it is written; never trusted
//   FILE.tavrel-new   the new text, written and flushed whole: the name is the
//                     mark that it is complete
//   FILE.tavrel-old   the former text, kept by the system's replace as its backup
//
// The steps: write and flush FILE.tavrel-part, made new, close it, give it the
// file's attributes, rename it FILE.tavrel-new; ReplaceFileW(FILE,
// FILE.tavrel-new, backup FILE.tavrel-old), which keeps the file's access list
// on Windows and is two renames under Wine (FILE to the backup, then the new
// text to FILE); flush the folder's entries, so that the renames are on the disk
// before the success is reported; remove FILE.tavrel-old.
//
// These three names are the tool's own, and no link is followed through them: a
// link under any of them (a symbolic link, a junction, a mount point) is refused
// with ELinkError naming it, before anything is written, renamed or removed, and
// only what is a plain file there is ever removed. FILE itself is what the
// player's descriptor names: where it is a link, the file it leads to is
// rewritten, in its own folder, and the link stays.
//
// One copy of the tool at a time rewrites a file or puts right what a cut-off
// rewrite of it left: a second one, while the first is at it, gets EInUseError
// and changes nothing. The lock is a named mutex of the file, which the system
// takes away with the process that holds it.
class AtomicRewrite {
public:
    // `holdMs`: how long a step refused for a passing hold (a scanner, an
    // indexer) is tried again.
    AtomicRewrite(platform::FileCalls& calls, ByteString path,
                  DWORD holdMs = platform::TransientHoldMs);

    // Puts right what a rewrite that was cut off left: FILE.tavrel-part goes;
    // with the file there, FILE.tavrel-new and FILE.tavrel-old go; with the file
    // missing, FILE.tavrel-old (the former text: the replace was cut off between
    // its renames, or its outcome could not be put right) becomes the file, or
    // else FILE.tavrel-new (complete by its name). A step refused here is tried
    // again by the next start. Nothing is done for a name that maps to a device.
    // ELinkError where one of the names is a link, EInUseError while another
    // copy holds the file's lock; nothing is changed then.
    void FinishInterruptedRewrite();

    // Rewrites the existing file with what `rewrite` makes of its current bytes
    // and hands, piece by piece, to its sink; first puts right what an earlier
    // rewrite left, under the same lock.
    //
    // The file is opened for reading as any reader would (EFOpenError when it is
    // gone, held open for writing or not a file on disk), then held for this tool
    // alone while it is read (EFCreateError when it is held open elsewhere,
    // read-only, hidden, a system file or access is denied; EFOpenError when the
    // read fails). EWriteError when the new text could not be written and flushed
    // whole; EFCreateError when it could not be made, named or put in place, or
    // when the folder refused to flush its entries for a reason that may lose
    // them. ELinkError and EInUseError as for FinishInterruptedRewrite, and
    // ELinkError also where FILE.tavrel-part is found taken by a name that no
    // file can be opened through (a link to nowhere) when it is made. Each error
    // names the step that failed and the system's error code. After any of them
    // the file holds its former bytes, with one
    // exception: where the system's replace removed the file without keeping it
    // (ERROR_UNABLE_TO_MOVE_REPLACEMENT without a backup, which Windows documents
    // only when no backup name is given) and the new text could not be renamed
    // into its place, the new text is all that is left; it stays as
    // FILE.tavrel-new and the next start makes it the file. Where the former text
    // is kept but could not be put back (its name and the file's refused for the
    // whole hold), it stays as FILE.tavrel-old with the file missing, and the next
    // start puts it back. No error unwinds with the file missing and neither name
    // kept.
    using Rewrite = std::function<void(std::string_view current, const TextSink& put)>;
    void Run(const Rewrite& rewrite);

private:
    // The file's lock while it is held: released, then closed.
    struct OwnedMutex {
        using pointer = HANDLE;
        static pointer empty() noexcept { return nullptr; }
        static pointer adopt(pointer h) noexcept { return h; }
        static void close(pointer h) noexcept {
            ReleaseMutex(h);
            CloseHandle(h);
        }
    };
    using Lock = platform::unique_any<OwnedMutex>;
    // The file's lock, or EInUseError while another copy holds it.
    Lock TakeLock() const;

    // Retried for the hold time while `step` is refused for a passing hold.
    template <class Step> bool Retried(const Step& step) const;
    bool Rename(const std::wstring& from, const std::wstring& to, bool replace) const;
    // What stands under one of the tool's own names, without following a link.
    platform::EntryKind KindOf(const std::wstring& name) const;
    // Removes one of the tool's own names where it is a plain file.
    void Remove(const std::wstring& name) const;
    // The message's name for one of the tool's own names.
    std::wstring Shown(const std::wstring& name) const;
    void Repair() const;
    // The replace failed: puts in place what its outcome left; true when the
    // new text is the file.
    bool AfterFailedReplace() const;
    // The new text is the file: its name and the replace's made durable before
    // success is reported, then the former text removed. Throws EFCreateError
    // after putting the former text back where the folder cannot be flushed.
    void Commit() const;

    platform::FileCalls& calls_;
    ByteString path_;       // as given, for messages
    std::wstring file_;     // what the system opens for it
    std::wstring shown_;    // the file as messages name it
    std::wstring target_;   // absolute, and where a link leads: the replace needs it under Wine
    bool resolved_ = false; // target_ is where the file, a link, leads
    std::wstring part_;
    std::wstring pending_;
    std::wstring backup_;
    std::wstring folder_; // target_'s folder, for its flush
    // target_'s folder, in which the own names are looked at.
    mutable std::optional<platform::EntriesOf> entries_;
    bool device_ = false;
    DWORD holdMs_;
};

} // namespace savetool
