#pragma once

#include "InstallFileCalls.h"
#include "InstallJournal.h"
#include "InstallResult.h"
#include "Handles.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace ombrix {

// The name of the journal in the game folder. Fixed, so that a run that died is
// found again by the next one, and a second copy finds the folder taken.
extern const wchar_t JournalName[];

// One change of the game folder made all or nothing, also when the process dies
// or the power fails at any instant: a write-ahead journal records the plan
// before anything is touched and each phase as it is reached; held open without
// sharing from the first step to the last, it is also the folder's lock.
//
// The run: Begin (the plan on the disk), the caller writes every fresh source
// (PathOf), Commit (each target's former file goes aside, each source takes the
// target's name, the commit record), then Complete (the temporary asides and
// the journal go). Any failure before the commit record undoes the run;
// RecoverFolder at the next start finishes a committed run or undoes another.
//
// Flush order, for file systems that keep renames in memory until their next
// commit and may lose any of them that no folder flush covered (FAT, exFAT,
// some network shares): the plan is flushed before any source exists; every
// source is flushed and the folder's entries flushed before the journal says
// that swapping begins; the asides are flushed before any source takes a
// target's name; the commit record is flushed before success is reported, from
// which point the recovery takes every step again that did not reach the disk;
// and the folder is flushed before the journal goes, so that no removal it
// names can be lost after it.
class FolderTransaction {
public:
    FolderTransaction(std::wstring folder, InstallFileCalls& calls, DWORD transientHoldMs);
    FolderTransaction(const FolderTransaction&) = delete;
    FolderTransaction& operator=(const FolderTransaction&) = delete;
    // A run that was neither completed nor undone is left to the next start.
    ~FolderTransaction() = default;

    // Takes the folder's lock (putting right what an earlier run left, if no
    // other copy holds it) and writes and flushes the plan. Installed when the
    // caller may write the sources. A folder to make is made once the plan is
    // on the disk, so that sources and asides can lie in it.
    InstallResult Begin(std::vector<JournalStep> steps, JournalFolder folder = {});
    // A name of the game folder as a full path.
    std::wstring PathOf(const std::wstring& name) const { return folder_ + name; }
    // Takes every step and commits; undoes the run when a step fails.
    InstallResult Commit();
    // Undoes the run begun; `cause` is what the caller tells the player, unless
    // the undo itself fails.
    InstallResult Undo(const InstallResult& cause);
    // After Commit: removes the temporary asides and the journal, and gives the
    // lock up. A file it cannot remove is named in `leftover`.
    InstallResult Complete();

private:
    friend InstallResult RecoverFolder(const std::wstring&, InstallFileCalls&, DWORD);

    // What each operation needs: the steps and how far the run got.
    InstallResult Replay();
    InstallResult RollBack();
    InstallResult RollForward();
    // The fresh sources, and the folder the run made.
    InstallResult RemoveFreshSources();
    InstallResult Dispose();
    DWORD AppendPhase(JournalPhase phase);
    DWORD FlushFolder();
    DWORD Retried(const std::function<BOOL()>& step) const;

    std::wstring folder_;
    InstallFileCalls& calls_;
    DWORD holdMs_;
    unique_handle journal_;
    std::vector<JournalStep> steps_;
    JournalFolder folderChange_;
    JournalPhase phase_ = JournalPhase::Planned;
};

// Finds what a run that died left in `folder` and puts it right: the folder as
// before that run, or the run completed if it had committed. Safe to interrupt
// and to run again. Installed when nothing is left to do; AnotherCopy while
// another copy's run holds the folder; Journal* when the journal cannot be read
// (the folder is then left as it is); NotRestored when a step failed.
InstallResult RecoverFolder(const std::wstring& folder, InstallFileCalls& calls,
                            DWORD transientHoldMs);

} // namespace ombrix
