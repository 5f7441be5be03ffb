#include "FolderTransaction.h"

#include "Retry.h"

#include <algorithm>

namespace ombrix {
namespace {

// The errors of a file system that keeps no second name for a file.
bool NoHardLinksHere(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED ||
           error == ERROR_TOO_MANY_LINKS;
}

// Why a name is not changed, in the system's words: it is a link
// (ERROR_REPARSE_POINT_ENCOUNTERED), or a folder where the run only ever has
// files (ERROR_DIRECTORY_NOT_SUPPORTED). Not in every SDK's headers.
constexpr DWORD LinkFound = 4395;
constexpr DWORD FolderFound = 336;

// The journal is opened for reading, appending and its own removal, shared with
// nobody: a second copy's open fails with a sharing violation.
constexpr DWORD JournalAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

// A run's nonce: it has only to differ from every earlier run's in this folder,
// so the time, the counter and the process and thread ids serve.
std::uint64_t NewNonce() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    std::uint64_t mixed = static_cast<std::uint64_t>(counter.QuadPart);
    for (const std::uint64_t part :
         {(static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime,
          static_cast<std::uint64_t>(GetCurrentProcessId()) << 32 | GetCurrentThreadId()}) {
        mixed = (mixed ^ part) * 0x9E3779B97F4A7C15ull;
        mixed ^= mixed >> 29;
    }
    return mixed;
}

} // namespace

FolderTransaction::FolderTransaction(std::wstring folder, platform::FileCalls& calls,
                                     DWORD transientHoldMs)
    : folder_(std::move(folder)), calls_(calls), entries_(calls, folder_),
      holdMs_(transientHoldMs) {}

std::wstring FolderTransaction::InRun(const std::wstring& name) {
    return std::wstring(RunFolderName) + L"\\" + name;
}

DWORD FolderTransaction::Retried(const std::function<BOOL()>& step) const {
    return platform::RetriedWhileHeld(holdMs_, step);
}

DWORD FolderTransaction::RefuseLink(const std::wstring& name) {
    const platform::Entry entry = entries_.Inspect(name);
    switch (entry.kind) {
    case platform::EntryKind::Link:
        return LinkFound;
    case platform::EntryKind::Unknown:
        return entry.error != ERROR_SUCCESS ? entry.error : ERROR_GEN_FAILURE;
    default:
        return ERROR_SUCCESS;
    }
}

InstallResult FolderTransaction::FailedAt(InstallStatus status, const std::wstring& name,
                                          DWORD error, const std::wstring& keptAt) const {
    if (error == LinkFound) {
        return Failed(InstallStatus::Link, PathOf(name), 0);
    }
    return Failed(status, PathOf(name), error, keptAt.empty() ? keptAt : PathOf(keptAt));
}

DWORD FolderTransaction::FlushFolder() {
    // The game folder, and every folder inside it that a step names (the run's
    // own, the backup's): a name made in a folder is on the disk only once that
    // folder is flushed.
    std::vector<std::wstring> folders{folder_};
    // Each folder is looked for once, also one that is not there (a first
    // installation's backup folder, before the swap makes it), which several
    // steps name.
    std::vector<std::wstring> gone;
    const auto add = [&](const std::wstring& name) {
        const std::size_t last = name.rfind(L'\\');
        if (last == std::wstring::npos) {
            return;
        }
        const std::wstring folder = PathOf(name.substr(0, last + 1));
        for (const std::vector<std::wstring>* seen : {&folders, &gone}) {
            if (std::find(seen->begin(), seen->end(), folder) != seen->end()) {
                return;
            }
        }
        (Exists(folder) ? folders : gone).push_back(folder);
    };
    add(InRun(L""));
    for (const JournalStep& step : steps_) {
        add(step.target);
        add(step.source);
        add(step.aside);
    }
    if (folderChange_.change != JournalFolder::Change::None) {
        add(folderChange_.name + L"\\");
    }
    for (const std::wstring& folder : folders) {
        if (const DWORD error = FlushEntriesOf(folder)) {
            return error;
        }
    }
    return ERROR_SUCCESS;
}

DWORD FolderTransaction::FlushEntriesOf(const std::wstring& folder) {
    if (calls_.FlushFolder(folder.c_str())) {
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    // A folder of the run removed since it was listed has no entries left to
    // flush; its removal is an entry of the game folder, flushed with it. It
    // happens when another program had the folder open as this run removed it
    // (another copy looking for a link there, a virus scanner): the removal
    // waits for that handle's close.
    if (folder != folder_ && !Exists(folder)) {
        return ERROR_SUCCESS;
    }
    return platform::FolderFlushRefusalIsHarmless(error) ? ERROR_SUCCESS : error;
}

DWORD FolderTransaction::AppendPhase(JournalPhase phase) {
    const std::string record = records_->Phase(phase);
    DWORD written = 0;
    if (!calls_.Write(journal_.get(), record.data(), static_cast<DWORD>(record.size()), &written)) {
        return GetLastError();
    }
    if (written != record.size()) {
        return ERROR_DISK_FULL;
    }
    if (!calls_.Flush(journal_.get())) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

InstallResult FolderTransaction::Dispose() {
    const std::wstring path = PathOf(JournalName);
    // Marked while still held, so that no other copy can take the folder between
    // the close and the removal.
    const bool marked = calls_.DeleteOnClose(journal_.get()) != FALSE;
    const DWORD markError = GetLastError();
    calls_.Close(journal_.get());
    journal_.release(); // closed, whatever the close said
    if (!marked || Exists(path)) {
        if (!Exists(path)) {
            return {};
        }
        if (const DWORD error = Retried([&] { return calls_.Delete(path.c_str()); })) {
            // Gone since it was seen: the close's removal had waited for another
            // program's handle on the journal (seen under Wine).
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                return {};
            }
            return Failed(InstallStatus::NotRestored, path, marked ? error : markError);
        }
    }
    return {};
}

DWORD FolderTransaction::RemoveRunFolder(std::wstring& failedAt) {
    const std::wstring runName = RunFolderName;
    failedAt = runName;
    const platform::Entry run = entries_.Inspect(runName);
    switch (run.kind) {
    case platform::EntryKind::Missing:
        return ERROR_SUCCESS;
    case platform::EntryKind::Link:
        return LinkFound;
    case platform::EntryKind::Unknown:
        return run.error;
    case platform::EntryKind::File:
        return ERROR_DIRECTORY; // not the run's: its folder is never a file
    case platform::EntryKind::Folder:
        break;
    }
    // Only the run's own files are in it: fresh sources, and second names of
    // files that still have their first. Every one is looked at before any
    // goes, so that a link planted among them stops the removal before it starts.
    std::vector<std::wstring> names;
    if (!calls_.List(PathOf(runName).c_str(), names)) {
        return GetLastError();
    }
    for (const std::wstring& name : names) {
        failedAt = InRun(name);
        const platform::Entry entry = entries_.Inspect(failedAt);
        if (entry.kind == platform::EntryKind::Link) {
            return LinkFound;
        }
        if (entry.kind == platform::EntryKind::Folder) {
            return FolderFound; // the run never makes one
        }
    }
    for (const std::wstring& name : names) {
        failedAt = InRun(name);
        const std::wstring path = PathOf(failedAt);
        if (const DWORD error = Retried([&] { return calls_.Delete(path.c_str()); })) {
            return error;
        }
    }
    failedAt = runName;
    const std::wstring path = PathOf(runName);
    return Retried([&] { return calls_.RemoveFolder(path.c_str()); });
}

InstallResult FolderTransaction::RemoveOwnFiles() {
    std::wstring failedAt;
    if (const DWORD error = RemoveRunFolder(failedAt)) {
        return FailedAt(InstallStatus::NotRestored, failedAt, error);
    }
    // Emptied by the undo of the steps before: every file the run moved into it
    // went back. Removing an empty folder changes nothing behind a link, but a
    // folder that became a link is left as it is.
    if (folderChange_.change == JournalFolder::Change::Make) {
        const platform::Entry made = entries_.Inspect(folderChange_.name);
        if (made.kind == platform::EntryKind::Link) {
            return FailedAt(InstallStatus::NotRestored, folderChange_.name,
                            LinkFound);
        }
        if (made.kind == platform::EntryKind::Folder) {
            const std::wstring path = PathOf(folderChange_.name);
            if (const DWORD error = Retried([&] { return calls_.RemoveFolder(path.c_str()); })) {
                return FailedAt(InstallStatus::NotRestored, folderChange_.name, error);
            }
        }
    }
    return {};
}

InstallResult FolderTransaction::RollBack(bool inspect) {
    // Recorded first, so that a start after a cut goes on undoing, as the
    // player is told, rather than completing the run.
    if (phase_ != JournalPhase::Undoing) {
        if (const DWORD error = AppendPhase(JournalPhase::Undoing)) {
            journal_.reset(); // the next start completes the run instead
            return Failed(InstallStatus::NotRestored, PathOf(JournalName), error);
        }
        phase_ = JournalPhase::Undoing;
    }
    if (inspect) {
        for (const JournalStep& step : steps_) {
            for (const std::wstring* name : {&step.target, &step.source, &step.aside}) {
                if (name->empty()) {
                    continue;
                }
                if (const DWORD error = RefuseLink(*name)) {
                    return FailedAt(InstallStatus::NotRestored, *name, error);
                }
            }
        }
    }
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
        const std::wstring target = PathOf(step->target);
        const std::wstring source = PathOf(step->source);
        const std::wstring aside = PathOf(step->aside);
        // Every source was on the disk when the plan was written: one that is
        // gone took the target's name, and gives it back. A removal has no source.
        if (!step->removes && !Exists(source) && Exists(target)) {
            if (const DWORD error =
                    Retried([&] { return calls_.Move(target.c_str(), source.c_str(), false); })) {
                return FailedAt(InstallStatus::NotRestored, step->target, error,
                                Exists(aside) ? step->aside : std::wstring());
            }
        }
        if (Exists(aside)) {
            // The former file goes back in one rename, also where the target is
            // still the former file under its second name: then the rename
            // changes nothing, and the second name goes.
            if (const DWORD error =
                    Retried([&] { return calls_.Move(aside.c_str(), target.c_str(), true); })) {
                return FailedAt(InstallStatus::NotRestored, step->target, error, step->aside);
            }
            if (Exists(aside)) {
                if (const DWORD error = Retried([&] { return calls_.Delete(aside.c_str()); })) {
                    return FailedAt(InstallStatus::NotRestored, step->aside, error);
                }
            }
        }
    }
    // The targets' names on the disk before the journal says they are back; and
    // the run's files stay until it does, since an undo without that record is
    // taken again, and it takes a missing source for one that took its name.
    if (const DWORD error = FlushFolder()) {
        return Failed(InstallStatus::NotRestored, folder_, error);
    }
    if (const DWORD error = AppendPhase(JournalPhase::Undone)) {
        journal_.reset(); // the next start undoes again
        return Failed(InstallStatus::NotRestored, PathOf(JournalName), error);
    }
    if (InstallResult removed = RemoveOwnFiles(); removed.status != InstallStatus::Installed) {
        return removed;
    }
    return Dispose();
}

DWORD FolderTransaction::MakePlannedFolder(std::wstring& failedAt) {
    if (folderChange_.change != JournalFolder::Change::Make) {
        return ERROR_SUCCESS;
    }
    // Made only once the plan is on the disk, so that no start finds a folder
    // that a plan it cannot read made. An empty folder of that name already
    // there (the caller plans a make only then: one made by hand) is taken as
    // made, and goes with an undo; never one that is a link.
    failedAt = folderChange_.name;
    const std::wstring made = PathOf(folderChange_.name);
    if (calls_.MakeFolder(made.c_str())) {
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
        return error;
    }
    const platform::Entry entry = entries_.Inspect(folderChange_.name);
    switch (entry.kind) {
    case platform::EntryKind::Folder:
        return ERROR_SUCCESS;
    case platform::EntryKind::Link:
        return LinkFound;
    default:
        return error;
    }
}

DWORD FolderTransaction::TakeSteps(bool inspect, std::wstring& failedAt) {
    if (const DWORD error = MakePlannedFolder(failedAt)) {
        return error;
    }
    for (const JournalStep& step : steps_) {
        failedAt = step.target;
        if (inspect) {
            for (const std::wstring* name : {&step.target, &step.source, &step.aside}) {
                if (name->empty()) {
                    continue;
                }
                if (const DWORD error = RefuseLink(*name)) {
                    failedAt = *name;
                    return error;
                }
            }
        }
        const std::wstring target = PathOf(step.target);
        const std::wstring source = PathOf(step.source);
        const std::wstring aside = PathOf(step.aside);
        DWORD error = ERROR_SUCCESS;
        if (step.removes) {
            // A removal renames its target aside, in one step: a kill leaves the
            // file under one name or the other. Nothing is ever replaced under
            // the aside's name.
            if (Exists(target)) {
                error = Retried([&] { return calls_.Move(target.c_str(), aside.c_str(), false); });
            }
        } else if (Exists(source)) {
            // The former file keeps a second name while the new one takes its
            // name in one rename. Begin made it; where the file system has no
            // hard links (FAT), or a power cut lost it, the former file is
            // renamed aside now, in one step.
            if (step.existed && Exists(target) && !Exists(aside)) {
                error = Retried([&] { return calls_.Link(target.c_str(), aside.c_str()); });
                if (error != ERROR_SUCCESS && NoHardLinksHere(error)) {
                    error = Retried([&] { return calls_.Move(target.c_str(), aside.c_str(), false); });
                }
            }
            if (error == ERROR_SUCCESS) {
                error = Retried([&] { return calls_.Move(source.c_str(), target.c_str(), true); });
            }
        }
        if (error != ERROR_SUCCESS) {
            return error;
        }
    }
    return ERROR_SUCCESS;
}

InstallResult FolderTransaction::Complete() {
    InstallResult result;
    // Whatever fails from here on, the journal stays and the next start takes
    // the run up again from its plan.
    const auto leftover = [&](const std::wstring& name, DWORD error) {
        result.leftover = PathOf(name);
        result.leftoverError = error;
        journal_.reset();
        return result;
    };
    std::wstring failedAt;
    if (const DWORD error = RemoveRunFolder(failedAt)) {
        return leftover(failedAt, error);
    }
    if (folderChange_.change == JournalFolder::Change::Remove) {
        const platform::Entry entry = entries_.Inspect(folderChange_.name);
        if (entry.kind == platform::EntryKind::Link) {
            return leftover(folderChange_.name, LinkFound);
        }
        if (entry.kind == platform::EntryKind::Folder) {
            const std::wstring folder = PathOf(folderChange_.name);
            if (const DWORD error = Retried([&] { return calls_.RemoveFolder(folder.c_str()); })) {
                return leftover(folderChange_.name, error);
            }
        }
    }
    // Every removal on the disk before the journal that names them goes, so that
    // no start finds a run's folder that nobody's journal names. They are all
    // the game folder's entries (the run's folder, and the backup folder a
    // restore emptied); the files that were in the run's folder went with it.
    if (const DWORD error = FlushEntriesOf(folder_)) {
        return leftover(JournalName, error);
    }
    const InstallResult disposed = Dispose();
    if (disposed.status != InstallStatus::Installed) {
        result.leftover = disposed.file;
        result.leftoverError = disposed.error;
    }
    return result;
}

InstallResult RecoverFolder(const std::wstring& folder, platform::FileCalls& calls,
                            DWORD transientHoldMs) {
    FolderTransaction run(folder, calls, transientHoldMs);
    const std::wstring path = run.PathOf(JournalName);
    // The journal is read, kept or removed only when it is the file it seems.
    const platform::Entry journal = run.entries_.Inspect(JournalName);
    if (journal.kind == platform::EntryKind::Link || journal.kind == platform::EntryKind::Folder) {
        return run.FailedAt(InstallStatus::JournalUnreadable, JournalName,
                            journal.kind == platform::EntryKind::Link
                                ? static_cast<DWORD>(LinkFound)
                                : static_cast<DWORD>(FolderFound));
    }
    // Access denied is what a journal whose removal is still pending gives on
    // Windows: another copy is just ending.
    DWORD error = journal.kind == platform::EntryKind::Missing
                      ? journal.error
                      : platform::RetriedWhileHeld(transientHoldMs, [&] {
                            run.journal_.reset(calls.Open(path.c_str(), JournalAccess, 0,
                                                          OPEN_EXISTING));
                            return run.journal_ ? TRUE : FALSE;
                        }, [](DWORD e) { return e == ERROR_ACCESS_DENIED; });
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        // A run's folder without a journal: a power cut lost the journal's name
        // but kept the folder's, before anything was committed. Removed under a
        // journal of its own, so that no run starting meanwhile loses its files.
        const platform::Entry left = run.entries_.Inspect(RunFolderName);
        if (left.kind == platform::EntryKind::Missing) {
            return {};
        }
        if (left.kind == platform::EntryKind::Link) {
            return run.FailedAt(InstallStatus::NotRestored, RunFolderName,
                                LinkFound);
        }
        run.journal_.reset(calls.Open(path.c_str(), JournalAccess, 0, CREATE_NEW));
        if (!run.journal_) {
            return {}; // another run has begun: its own start puts things right
        }
        // That journal records nothing: it goes whatever the removal found,
        // so that it never stands for a run of its own.
        const InstallResult removed = run.RemoveOwnFiles();
        const InstallResult disposed = run.Dispose();
        return removed.status != InstallStatus::Installed ? removed : disposed;
    }
    if (error == ERROR_SHARING_VIOLATION) {
        return Failed(InstallStatus::AnotherCopy, path, error);
    }
    if (error != ERROR_SUCCESS) {
        return Failed(InstallStatus::JournalUnreadable, path, error);
    }

    std::string bytes;
    for (;;) {
        char piece[4096];
        DWORD got = 0;
        if (!calls.Read(run.journal_.get(), piece, sizeof piece, &got)) {
            return Failed(InstallStatus::JournalUnreadable, path, GetLastError());
        }
        if (got == 0) {
            break;
        }
        bytes.append(piece, got);
    }
    ParsedJournal parsed = ParseJournal(bytes);
    switch (parsed.reading) {
    case JournalReading::Foreign:
        return Failed(InstallStatus::JournalForeign, path, 0);
    case JournalReading::Untrusted:
        return Failed(InstallStatus::Untrusted, path, 0);
    case JournalReading::Torn:
    case JournalReading::Complete:
        break;
    }
    run.steps_ = std::move(parsed.steps);
    run.folderChange_ = std::move(parsed.folder);
    // Its records go on under its own nonce.
    run.records_.emplace(parsed.nonce);
    if (parsed.reading == JournalReading::Complete && parsed.phase == JournalPhase::Undoing) {
        run.phase_ = JournalPhase::Undoing;
        return run.RollBack(true);
    }
    if (parsed.reading == JournalReading::Torn || parsed.phase == JournalPhase::Undone) {
        // Cut off before its plan was whole, no target was touched and no folder
        // made; undone, every target is back. Only the run's own files are left.
        if (InstallResult removed = run.RemoveOwnFiles();
            removed.status != InstallStatus::Installed) {
            return removed;
        }
        return run.Dispose();
    }
    std::wstring failedAt;
    if (const DWORD stepError = run.TakeSteps(true, failedAt)) {
        return run.FailedAt(InstallStatus::NotRestored, failedAt, stepError);
    }
    if (const DWORD flushError = run.FlushFolder()) {
        return Failed(InstallStatus::NotRestored, path, flushError);
    }
    const InstallResult completed = run.Complete();
    if (!completed.leftover.empty()) {
        return Failed(InstallStatus::NotRestored, completed.leftover, completed.leftoverError);
    }
    return completed;
}

FolderTransaction::~FolderTransaction() {
    if (!lockedOnly_) {
        return;
    }
    try {
        // An empty journal: one that stays (the removal failed) reads as a run
        // that changed nothing, and the next start removes it.
        Dispose();
    } catch (...) {
    }
}

InstallResult FolderTransaction::Lock() {
    const std::wstring path = PathOf(JournalName);
    // A link where the run's folder goes is refused before anything is made:
    // an undo could not remove it.
    if (const DWORD error = RefuseLink(RunFolderName)) {
        return FailedAt(InstallStatus::WriteFailed, RunFolderName, error);
    }
    journal_.reset(calls_.Open(path.c_str(), JournalAccess, 0, CREATE_NEW));
    if (!journal_) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
            (error == ERROR_ACCESS_DENIED && Exists(path))) {
            // Another copy's run, which began since this copy's start put the
            // folder right; if it has died, the next start puts it right.
            return Failed(InstallStatus::AnotherCopy, path, error);
        }
        // The journal is the run's first new file: a refusal here is the user's
        // lack of rights in the folder, not another program's hold.
        return Failed(error == ERROR_ACCESS_DENIED ? InstallStatus::NoRights
                                                    : InstallStatus::WriteFailed,
                       path, error);
    }
    lockedOnly_ = true;
    return {};
}

InstallResult FolderTransaction::Begin(std::vector<JournalStep> steps, JournalFolder folder) {
    if (!journal_) {
        if (InstallResult locked = Lock(); locked.status != InstallStatus::Installed) {
            return locked;
        }
    }
    lockedOnly_ = false;
    const std::wstring path = PathOf(JournalName);
    steps_ = std::move(steps);
    folderChange_ = std::move(folder);
    planWritten_ = false;
    phase_ = JournalPhase::Planned;
    records_.emplace(NewNonce());
    // Not flushed: a journal cut off here, or showing zeros where its bytes did
    // not reach the disk, reads as a run that changed nothing of the game.
    const std::string begin = records_->Begin(folderChange_);
    DWORD written = 0;
    if (!calls_.Write(journal_.get(), begin.data(), static_cast<DWORD>(begin.size()), &written) ||
        written != begin.size()) {
        const DWORD error = written != begin.size() && GetLastError() == ERROR_SUCCESS
                                ? static_cast<DWORD>(ERROR_DISK_FULL)
                                : GetLastError();
        return Undo(Failed(InstallStatus::WriteFailed, path, error));
    }
    // A run's folder that no journal names is what a power cut left of a run
    // whose journal's name did not reach the disk: nothing in it was committed.
    const std::wstring run = PathOf(InRun(L""));
    if (!calls_.MakeFolder(run.c_str())) {
        DWORD error = GetLastError();
        std::wstring failedAt = RunFolderName;
        if (error == ERROR_ALREADY_EXISTS && (error = RemoveRunFolder(failedAt)) == ERROR_SUCCESS &&
            !calls_.MakeFolder(run.c_str())) {
            error = GetLastError();
        }
        if (error != ERROR_SUCCESS) {
            return Undo(FailedAt(InstallStatus::WriteFailed, failedAt, error));
        }
    }
    // Made before the sources are written, so that the sources' flushes put
    // them on the disk too where each flush commits every name (ext4).
    for (const JournalStep& step : steps_) {
        if (!step.existed || step.removes) {
            continue;
        }
        const std::wstring target = PathOf(step.target);
        const std::wstring aside = PathOf(step.aside);
        // A second name keeps the former file while the new one takes the name
        // in one rename: the game's file is never missing. Where the file system
        // has no hard links (FAT), the former file is renamed aside in the swap.
        const DWORD error = Retried([&] { return calls_.Link(target.c_str(), aside.c_str()); });
        if (error != ERROR_SUCCESS && !NoHardLinksHere(error)) {
            return Undo(Failed(InstallStatus::WriteFailed, target, error));
        }
    }
    return {};
}

InstallResult FolderTransaction::Undo(const InstallResult& cause) {
    InstallResult undone;
    if (planWritten_) {
        undone = RollBack(false);
    } else {
        // Nothing of the game was touched: the run's own files go, and no flush
        // is needed first, since a run's folder that survives its journal is
        // removed by the next run.
        undone = RemoveOwnFiles();
        if (undone.status == InstallStatus::Installed) {
            undone = Dispose();
        }
    }
    return undone.status == InstallStatus::Installed ? cause : undone;
}

InstallResult FolderTransaction::Commit() {
    // Every source and second name, and the journal's own name, on the disk
    // before the plan that names them.
    if (const DWORD error = FlushFolder()) {
        return Undo(Failed(InstallStatus::WriteFailed, folder_, error));
    }
    // The commit: once the plan is on the disk the run is never undone by a
    // start, which takes every step again from it. A write that fails leaves at
    // most the start of the plan, which a start reads as torn; but a flush that
    // fails may still have put the whole plan on the disk, so from there on an
    // undo is recorded.
    const std::string plan = records_->Plan(steps_);
    const std::wstring journal = PathOf(JournalName);
    DWORD written = 0;
    if (!calls_.Write(journal_.get(), plan.data(), static_cast<DWORD>(plan.size()), &written)) {
        return Undo(Failed(InstallStatus::WriteFailed, journal, GetLastError()));
    }
    if (written != plan.size()) {
        return Undo(Failed(InstallStatus::WriteFailed, journal, ERROR_DISK_FULL));
    }
    planWritten_ = true;
    if (!calls_.Flush(journal_.get())) {
        return Undo(Failed(InstallStatus::WriteFailed, journal, GetLastError()));
    }
    std::wstring failedAt;
    if (const DWORD error = TakeSteps(false, failedAt)) {
        return Undo(FailedAt(InstallStatus::WriteFailed, failedAt, error));
    }
    // Success is what the game reads after a power cut: every target's new name
    // on the disk (their data was before the plan).
    if (const DWORD error = FlushFolder()) {
        return Undo(Failed(InstallStatus::WriteFailed, folder_, error));
    }
    return {};
}

} // namespace ombrix
