#pragma once

#include "FileCalls.h"
#include "Journal.h"
#include "InstallResult.h"
#include "GameFiles.h"
#include "Handles.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace ombrix {

// The journal (GameFiles.h) is found again by the next run, and a second copy
// finds the folder taken. The run's own folder: every new file and every second
// name of a former file is made in it before the commit, so that a run cut off
// before its plan reached the disk is put right by removing this folder whole,
// with nothing to guess.

// One change of the game folder made all or nothing, also when the process dies
// or the power fails at any instant. A journal, held open without sharing from
// the first step to the last, is the folder's lock; its plan, written once
// everything the run prepared is on the disk, is the commit.
//
// The run: Begin (the lock, the run's folder, a second name for each target's
// former file), the caller writes and flushes every fresh source in the run's
// folder (PathOf(InRun(name))), Commit (the plan, then each source takes its
// target's name), then Complete (the carried files written again and flushed,
// and the run's folder and the journal go). A failure before the plan is on the
// disk changes nothing of the game; one after it undoes the swap.
// RecoverFolder at the next start completes a run whose plan is whole, and
// removes the run's folder of any other.
//
// Flush order, for file systems that keep names in memory until their next
// commit and may lose any of them that no folder flush covered (FAT, exFAT,
// some network shares): every source's data (but a small one whose bytes the
// plan carries), and the folders holding every source, second name and the
// journal, are flushed before the plan is written;
// the plan is flushed before any target changes, which is what success waits
// for, since the recovery can take every step again from it; and the folders
// are flushed again before the run's folder goes and before the journal goes.
// On ext4 each flush of a file with new data costs a journal commit: before its
// completion box the installation flushes the archive and the plan, where a
// plain crash-safe write of the three files flushes each and then the folder.
class FolderTransaction {
public:
    FolderTransaction(std::wstring folder, platform::FileCalls& calls, DWORD transientHoldMs);
    FolderTransaction(const FolderTransaction&) = delete;
    FolderTransaction& operator=(const FolderTransaction&) = delete;
    // A run that was neither completed nor undone is left to the next start.
    ~FolderTransaction() = default;

    // Takes the folder's lock (putting right what an earlier run left, if no
    // other copy holds it), makes the run's folder, and keeps each target's
    // former file under its aside (a second name). `folder` is made as the swap
    // begins, or removed once the run is complete. Installed when the caller
    // may write the sources.
    InstallResult Begin(std::vector<JournalStep> steps, JournalFolder folder = {});
    // A name of the game folder as a full path.
    std::wstring PathOf(const std::wstring& name) const { return folder_ + name; }
    // A name in the run's own folder, relative to the game folder.
    static std::wstring InRun(const std::wstring& name);
    // Commits the plan and takes every step; undoes the run when a step fails.
    // The plan carries the bytes of each file in `carried`: a source the caller
    // wrote without flushing it, or a file no step names; each is written
    // again, flushed, once the run is complete.
    InstallResult Commit(std::vector<JournalWrite> carried = {});
    // Undoes the run begun; `cause` is what the caller tells the player, unless
    // the undo itself fails.
    InstallResult Undo(const InstallResult& cause);
    // After Commit: writes the carried files durably, removes the run's folder
    // and the journal, and gives the lock up. Off the player's wait: a failure here
    // is named in `leftover`, and the next start finishes the run.
    InstallResult Complete();

private:
    friend InstallResult RecoverFolder(const std::wstring&, platform::FileCalls&, DWORD);

    InstallResult RollBack();
    DWORD MakePlannedFolder();
    DWORD RollForward(std::wstring& failedAt);
    DWORD WriteCarried();
    // The run's folder and what is in it, and the folder the run made (when
    // empty). Before the commit, and after an undo, nothing in them is kept.
    DWORD RemoveRunFolder(std::wstring& failedAt);
    InstallResult RemoveOwnFiles();
    InstallResult Dispose();
    DWORD AppendPhase(JournalPhase phase);
    DWORD FlushFolder();
    DWORD Retried(const std::function<BOOL()>& step) const;

    std::wstring folder_;
    platform::FileCalls& calls_;
    DWORD holdMs_;
    platform::unique_handle journal_;
    std::vector<JournalStep> steps_;
    JournalFolder folderChange_;
    std::vector<JournalWrite> carried_;
    // Whether the plan may be on the disk: from its first write on, an undo
    // is a roll back recorded in the journal.
    bool planWritten_ = false;
    JournalPhase phase_ = JournalPhase::Committed;
};

// Finds what a run that died left in `folder` and puts it right: the folder as
// before that run, or the run completed if its plan is whole. Safe to interrupt
// and to run again. Installed when nothing is left to do; AnotherCopy while
// another copy's run holds the folder; Journal* when the journal cannot be read
// (the folder is then left as it is); NotRestored when a step failed.
InstallResult RecoverFolder(const std::wstring& folder, platform::FileCalls& calls,
                            DWORD transientHoldMs);

} // namespace ombrix
