#pragma once

#include "FileCalls.h"
#include "GameFiles.h"
#include "Handles.h"
#include "InstallResult.h"
#include "Journal.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

// One change of the game folder made all or nothing, also when the process dies
// or the power fails at any instant. The journal (JournalName), held open
// without sharing from the first step to the last, is the folder's lock and is
// found again by the next run; its plan, written once everything the run
// prepared is on the disk, is the commit. The run's own folder (RunFolderName)
// holds every new file and every second name of a former file until the run is
// complete, so that a run cut off before its plan reached the disk is put right
// by removing that folder whole, with nothing to guess.
//
// The run: Begin (the lock, the run's folder, a second name for each target's
// former file); the caller writes and flushes every source in the run's folder
// (PathOf(InRun(name))); Commit (the plan, then each source takes its target's
// name, then the folders' entries on the disk: from then on the change holds
// for whoever reads the folder, the game included); then Complete (the run's
// folder and the journal go). A failure before the plan is on the disk changes
// nothing of the game; one after it undoes the swap. RecoverFolder at the next
// start completes a run whose plan is whole, and removes the run's folder of any
// other.
//
// Nothing is followed through a link: the run's folder, the names in it, the
// journal and every name a recovery finds are inspected before they are
// changed, and a link among them is refused (status Link, naming it).
//
// Flush order, for file systems that keep names in memory until their next
// commit and may lose any of them that no folder flush covered (FAT, exFAT,
// some network shares), and may show zeros where a file's data did not reach
// the disk (NTFS): every source's data, and the folders holding every source,
// second name and the journal, are flushed before the plan is written; the plan
// is flushed before any target changes; the folders are flushed after the swap,
// before success is reported, and again before the run's folder goes and before
// the journal goes.
class FolderTransaction {
public:
    FolderTransaction(std::wstring folder, platform::FileCalls& calls, DWORD transientHoldMs);
    FolderTransaction(const FolderTransaction&) = delete;
    FolderTransaction& operator=(const FolderTransaction&) = delete;
    // A run that was neither completed nor undone is left to the next start; a
    // lock that no run followed is given up.
    ~FolderTransaction();

    // Takes the folder's lock: the journal, made empty. Whatever a run is
    // planned from (the backup, the game's files) is read after this, so that
    // no other copy changes it between the reading and the run. AnotherCopy
    // when the journal is there already: another copy's run, or one that died
    // since this copy started, which the next start puts right.
    InstallResult Lock();
    // Takes the lock unless Lock did, makes the run's folder, and keeps each
    // target's former file under its aside (a second name). `folder` is made
    // as the swap begins, or removed once the run is complete. Installed when
    // the caller may write the sources.
    InstallResult Begin(std::vector<JournalStep> steps, JournalFolder folder = {});
    // The game folder's entries as the run sees them: the plan is made from
    // the same view, so that the folder's own place is asked for once.
    platform::EntriesOf& Entries() { return entries_; }
    // A name of the game folder as a full path.
    std::wstring PathOf(const std::wstring& name) const { return folder_ + name; }
    // A name in the run's own folder, relative to the game folder.
    static std::wstring InRun(const std::wstring& name);
    // Commits the plan, takes every step and puts the folders' entries on the
    // disk; undoes the run when a step fails. Installed: the change holds.
    InstallResult Commit();
    // Undoes the run begun; `cause` is what the caller tells the player, unless
    // the undo itself fails.
    InstallResult Undo(const InstallResult& cause);
    // After Commit: removes the run's folder and the journal, and gives the lock
    // up. Off the player's wait: a failure here is named in `leftover`, and the
    // next start finishes the run.
    InstallResult Complete();

private:
    friend InstallResult RecoverFolder(const std::wstring&, platform::FileCalls&, DWORD);

    bool Exists(const std::wstring& path) const { return platform::Exists(calls_, path); }
    // 0, or why `name` (relative) may not be changed: a link, or the error of
    // its inspection.
    DWORD RefuseLink(const std::wstring& name);
    // A result for a step that failed at `name` (relative): a link is refused
    // as such, whatever `status` the failure would otherwise have.
    InstallResult FailedAt(InstallStatus status, const std::wstring& name, DWORD error,
                           const std::wstring& keptAt = {}) const;

    InstallResult RollBack(bool inspect);
    DWORD MakePlannedFolder(std::wstring& failedAt);
    // Every step that has not reached the disk, taken (again): from the commit,
    // and from a start that finds a whole plan. `inspect`: names found on the
    // disk rather than made by this run are checked for links first.
    DWORD TakeSteps(bool inspect, std::wstring& failedAt);
    // The run's folder and what is in it, none of it a link. Before the commit,
    // and after an undo, nothing in it is kept.
    DWORD RemoveRunFolder(std::wstring& failedAt);
    InstallResult RemoveOwnFiles();
    InstallResult Dispose();
    DWORD AppendPhase(JournalPhase phase);
    // The entries of the game folder and of every folder in it a step names.
    DWORD FlushFolder();
    DWORD FlushEntriesOf(const std::wstring& folder);
    DWORD Retried(const std::function<BOOL()>& step) const;

    std::wstring folder_;
    platform::FileCalls& calls_;
    platform::EntriesOf entries_;
    DWORD holdMs_;
    platform::unique_handle journal_;
    // Held by Lock and no run begun yet: the journal is empty.
    bool lockedOnly_ = false;
    std::optional<JournalRecords> records_;
    std::vector<JournalStep> steps_;
    JournalFolder folderChange_;
    // Whether the plan may be on the disk: from its first write on, an undo
    // is a roll back recorded in the journal.
    bool planWritten_ = false;
    JournalPhase phase_ = JournalPhase::Planned;
};

// Finds what a run that died left in `folder` and puts it right: the folder as
// before that run, or the run completed if its plan is whole. Safe to interrupt
// and to run again. Installed when nothing is left to do; AnotherCopy while
// another copy's run holds the folder; Journal* when the journal cannot be read,
// is another version's or names places this installer never uses, and Link when
// one of the names it would change is a link (the folder is then left as it is);
// NotRestored when a step failed.
InstallResult RecoverFolder(const std::wstring& folder, platform::FileCalls& calls,
                            DWORD transientHoldMs);

} // namespace ombrix
