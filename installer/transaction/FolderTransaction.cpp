#include "FolderTransaction.h"

#include "Retry.h"

#include <algorithm>

namespace ombrix {

namespace {

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The errors of a file system that keeps no second name for a file.
bool NoHardLinksHere(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED ||
           error == ERROR_TOO_MANY_LINKS;
}

// The journal is opened for reading, appending and its own removal, shared with
// nobody: a second copy's open fails with a sharing violation.
constexpr DWORD JournalAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

} // namespace

FolderTransaction::FolderTransaction(std::wstring folder, platform::FileCalls& calls,
                                     DWORD transientHoldMs)
    : folder_(std::move(folder)), calls_(calls), holdMs_(transientHoldMs) {}

std::wstring FolderTransaction::InRun(const std::wstring& name) {
    return std::wstring(RunFolderName) + L"\\" + name;
}

DWORD FolderTransaction::Retried(const std::function<BOOL()>& step) const {
    return platform::RetriedWhileHeld(holdMs_, step);
}

DWORD FolderTransaction::FlushFolder() {
    // The game folder, and every folder inside it that a step names (the run's
    // own, the backup's): a name made in a folder is on the disk only once that
    // folder is flushed.
    std::vector<std::wstring> folders{folder_};
    const auto add = [&](const std::wstring& name) {
        const std::size_t last = name.rfind(L'\\');
        if (last == std::wstring::npos) {
            return;
        }
        const std::wstring folder = PathOf(name.substr(0, last + 1));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end() && Exists(folder)) {
            folders.push_back(folder);
        }
    };
    add(InRun(L""));
    for (const JournalStep& step : steps_) {
        add(step.target);
        add(step.source);
        add(step.aside);
    }
    for (const JournalWrite& file : carried_) {
        add(file.target);
    }
    if (folderChange_.change != JournalFolder::Change::None) {
        add(folderChange_.name + L"\\");
    }
    for (const std::wstring& folder : folders) {
        if (!calls_.FlushFolder(folder.c_str())) {
            const DWORD error = GetLastError();
            if (!platform::FolderFlushRefusalIsHarmless(error)) {
                return error;
            }
        }
    }
    return ERROR_SUCCESS;
}

DWORD FolderTransaction::AppendPhase(JournalPhase phase) {
    const std::string record = JournalPhaseRecord(phase);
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
            return Failed(InstallStatus::NotRestored, path, marked ? error : markError);
        }
    }
    return {};
}

DWORD FolderTransaction::RemoveRunFolder(std::wstring& failedAt) {
    const std::wstring run = PathOf(InRun(L""));
    if (!Exists(run)) {
        return ERROR_SUCCESS;
    }
    // Only the run's own files are in it: fresh sources, and second names of
    // files that still have their first.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((run + L"*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(run + name);
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    for (const std::wstring& path : names) {
        if (const DWORD error = Retried([&] { return calls_.Delete(path.c_str()); })) {
            failedAt = path;
            return error;
        }
    }
    if (const DWORD error = Retried([&] { return calls_.RemoveFolder(run.c_str()); })) {
        failedAt = run;
        return error;
    }
    return ERROR_SUCCESS;
}

InstallResult FolderTransaction::RemoveOwnFiles() {
    std::wstring failedAt;
    if (const DWORD error = RemoveRunFolder(failedAt)) {
        return Failed(InstallStatus::NotRestored, failedAt, error);
    }
    // Emptied by the undo of the steps before: every file the run moved into it
    // went back.
    if (folderChange_.change == JournalFolder::Change::Make) {
        const std::wstring made = PathOf(folderChange_.name);
        if (Exists(made)) {
            if (const DWORD error = Retried([&] { return calls_.RemoveFolder(made.c_str()); })) {
                return Failed(InstallStatus::NotRestored, made, error);
            }
        }
    }
    return {};
}

InstallResult FolderTransaction::RollBack() {
    // Recorded first, so that a start after a cut goes on undoing, as the
    // player is told, rather than completing the run.
    if (phase_ != JournalPhase::Undoing) {
        if (const DWORD error = AppendPhase(JournalPhase::Undoing)) {
            journal_.reset(); // the next start completes the run instead
            return Failed(InstallStatus::NotRestored, PathOf(JournalName), error);
        }
        phase_ = JournalPhase::Undoing;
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
                return Failed(InstallStatus::NotRestored, target, error,
                               Exists(aside) ? aside : std::wstring());
            }
        }
        if (Exists(aside)) {
            // The former file goes back in one rename, also where the target is
            // still the former file under its second name: then the rename
            // changes nothing, and the second name goes.
            if (const DWORD error =
                    Retried([&] { return calls_.Move(aside.c_str(), target.c_str(), true); })) {
                return Failed(InstallStatus::NotRestored, target, error, aside);
            }
            if (Exists(aside)) {
                if (const DWORD error = Retried([&] { return calls_.Delete(aside.c_str()); })) {
                    return Failed(InstallStatus::NotRestored, aside, error);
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

DWORD FolderTransaction::MakePlannedFolder() {
    if (folderChange_.change != JournalFolder::Change::Make) {
        return ERROR_SUCCESS;
    }
    // Made only once the plan is on the disk, so that no start finds a folder
    // that a plan it cannot read made. An empty folder of that name already
    // there (the caller plans a make only then: one made by hand) is taken as
    // made, and goes with an undo.
    const std::wstring made = PathOf(folderChange_.name);
    if (calls_.MakeFolder(made.c_str())) {
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(made.c_str());
    if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return error;
    }
    return ERROR_SUCCESS;
}

DWORD FolderTransaction::RollForward(std::wstring& failedAt) {
    if (const DWORD error = MakePlannedFolder()) {
        failedAt = PathOf(folderChange_.name);
        return error;
    }
    for (const JournalStep& step : steps_) {
        const std::wstring target = PathOf(step.target);
        const std::wstring source = PathOf(step.source);
        const std::wstring aside = PathOf(step.aside);
        DWORD error = ERROR_SUCCESS;
        if (step.removes) {
            // A removal whose rename did not reach the disk is taken again.
            if (Exists(target)) {
                error = Retried([&] { return calls_.Move(target.c_str(), aside.c_str(), true); });
            }
        } else if (Exists(source)) {
            // A step whose rename did not reach the disk is taken again; its
            // former file's second name first, where the commit could not make
            // one (no hard links) or a power cut lost it.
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
            failedAt = target;
            return error;
        }
    }
    return ERROR_SUCCESS;
}

DWORD FolderTransaction::WriteCarried() {
    if (carried_.empty()) {
        return ERROR_SUCCESS;
    }
    // The run's folder is gone again when a start finishes a run that had got
    // as far as removing it.
    const std::wstring run = PathOf(InRun(L""));
    if (!calls_.MakeFolder(run.c_str()) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return GetLastError();
    }
    for (const JournalWrite& carried : carried_) {
        // Written whole under a name of the run's own, flushed, then renamed into
        // place: a cut leaves the file as it was or as the journal has it.
        const std::size_t last = carried.target.rfind(L'\\');
        const std::wstring fresh = PathOf(
            InRun(carried.target.substr(last == std::wstring::npos ? 0 : last + 1) + L".new"));
        platform::unique_handle file(calls_.Open(fresh.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS));
        if (!file) {
            return GetLastError();
        }
        DWORD written = 0;
        DWORD error = ERROR_SUCCESS;
        if (!calls_.Write(file.get(), carried.bytes.data(),
                          static_cast<DWORD>(carried.bytes.size()), &written)) {
            error = GetLastError();
        } else if (written != carried.bytes.size()) {
            error = ERROR_DISK_FULL;
        } else if (!calls_.Flush(file.get())) {
            error = GetLastError();
        }
        const BOOL closed = calls_.Close(file.release());
        if (error == ERROR_SUCCESS && !closed) {
            error = GetLastError();
        }
        if (error == ERROR_SUCCESS) {
            const std::wstring target = PathOf(carried.target);
            error = Retried([&] { return calls_.Move(fresh.c_str(), target.c_str(), true); });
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
    const auto leftover = [&](const std::wstring& file, DWORD error) {
        result.leftover = file;
        result.leftoverError = error;
        journal_.reset();
        return result;
    };
    std::wstring failedAt;
    if (const DWORD error = RollForward(failedAt)) {
        return leftover(failedAt, error);
    }
    // Every step's rename on the disk before a carried file takes a target's
    // name again: the roll forward takes a step whose source is still there for
    // one whose target still holds its former file.
    if (const DWORD error = FlushFolder()) {
        return leftover(PathOf(JournalName), error);
    }
    if (const DWORD error = WriteCarried()) {
        return leftover(PathOf(JournalName), error);
    }
    // Every target's new name on the disk before a second name of its former
    // file goes.
    if (const DWORD error = FlushFolder()) {
        return leftover(PathOf(JournalName), error);
    }
    if (const DWORD error = RemoveRunFolder(failedAt)) {
        return leftover(failedAt, error);
    }
    if (folderChange_.change == JournalFolder::Change::Remove) {
        const std::wstring folder = PathOf(folderChange_.name);
        if (Exists(folder)) {
            if (const DWORD error = Retried([&] { return calls_.RemoveFolder(folder.c_str()); })) {
                return leftover(folder, error);
            }
        }
    }
    // Every removal on the disk before the journal that names them goes, so that
    // no start finds a run's folder that nobody's journal names.
    if (const DWORD error = FlushFolder()) {
        return leftover(PathOf(JournalName), error);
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
    // Access denied is what a journal whose removal is still pending gives on
    // Windows: another copy is just ending.
    DWORD error = platform::RetriedWhileHeld(transientHoldMs, [&] {
        run.journal_.reset(calls.Open(path.c_str(), JournalAccess, 0, OPEN_EXISTING));
        return run.journal_ ? TRUE : FALSE;
    }, [](DWORD e) { return e == ERROR_ACCESS_DENIED; });
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        // A run's folder without a journal: a power cut lost the journal's name
        // but kept the folder's, before anything was committed. Removed under a
        // journal of its own, so that no run starting meanwhile loses its files.
        if (!Exists(run.PathOf(FolderTransaction::InRun(L"")))) {
            return {};
        }
        run.journal_.reset(calls.Open(path.c_str(), JournalAccess, 0, CREATE_NEW));
        if (!run.journal_) {
            return {}; // another run has begun: its own start puts things right
        }
        if (InstallResult removed = run.RemoveOwnFiles(); removed.status != InstallStatus::Installed) {
            return removed;
        }
        return run.Dispose();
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
    ParsedJournal journal = ParseJournal(bytes);
    if (journal.reading == JournalReading::Foreign) {
        return Failed(InstallStatus::JournalForeign, path, 0);
    }
    run.steps_ = std::move(journal.steps);
    run.folderChange_ = std::move(journal.folder);
    run.carried_ = std::move(journal.carried);
    if (journal.reading == JournalReading::Complete && journal.phase == JournalPhase::Undoing) {
        run.phase_ = JournalPhase::Undoing;
        return run.RollBack();
    }
    if (journal.reading == JournalReading::Torn || journal.phase == JournalPhase::Undone) {
        // Cut off before its plan was whole, no target was touched and no folder
        // made; undone, every target is back. Only the run's own files are left.
        if (InstallResult removed = run.RemoveOwnFiles();
            removed.status != InstallStatus::Installed) {
            return removed;
        }
        return run.Dispose();
    }
    const InstallResult completed = run.Complete();
    if (!completed.leftover.empty()) {
        return Failed(InstallStatus::NotRestored, completed.leftover, completed.leftoverError);
    }
    return completed;
}

InstallResult FolderTransaction::Begin(std::vector<JournalStep> steps, JournalFolder folder) {
    const std::wstring path = PathOf(JournalName);
    // A journal that appears between the tries is another run's, each time put
    // right or found held; a few rounds settle any race of two starts.
    for (int attempt = 0;; ++attempt) {
        journal_.reset(calls_.Open(path.c_str(), JournalAccess, 0, CREATE_NEW));
        if (journal_) {
            break;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
            (error == ERROR_ACCESS_DENIED && Exists(path))) {
            if (attempt == 3) {
                return Failed(InstallStatus::WriteFailed, path, error);
            }
            // Another run's journal appeared since the start: its copy is at work,
            // or it died and is put right first.
            const InstallResult recovered = RecoverFolder(folder_, calls_, holdMs_);
            if (recovered.status != InstallStatus::Installed) {
                return recovered;
            }
            continue;
        }
        // The journal is the run's first new file: a refusal here is the user's
        // lack of rights in the folder, not another program's hold.
        return Failed(error == ERROR_ACCESS_DENIED ? InstallStatus::NoRights
                                                    : InstallStatus::WriteFailed,
                       path, error);
    }
    steps_ = std::move(steps);
    folderChange_ = std::move(folder);
    carried_.clear();
    planWritten_ = false;
    phase_ = JournalPhase::Committed;
    const std::string begin = JournalBegin(folderChange_);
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
        std::wstring failedAt = run;
        if (error == ERROR_ALREADY_EXISTS && (error = RemoveRunFolder(failedAt)) == ERROR_SUCCESS &&
            !calls_.MakeFolder(run.c_str())) {
            error = GetLastError();
        }
        if (error != ERROR_SUCCESS) {
            return Undo(Failed(InstallStatus::WriteFailed, failedAt, error));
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
        undone = RollBack();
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

InstallResult FolderTransaction::Commit(std::vector<JournalWrite> carried) {
    carried_ = std::move(carried);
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
    const std::string plan = JournalPlan(steps_, carried_);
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
    if (const DWORD error = MakePlannedFolder()) {
        return Undo(Failed(InstallStatus::WriteFailed, PathOf(folderChange_.name), error));
    }
    for (const JournalStep& step : steps_) {
        const std::wstring target = PathOf(step.target);
        const std::wstring aside = PathOf(step.aside);
        DWORD stepError = ERROR_SUCCESS;
        // A removal renames its target aside, in one step: a kill leaves the
        // file under one name or the other. So does a replacement whose former
        // file could not get a second name.
        if ((step.removes || step.existed) && !Exists(aside) && Exists(target)) {
            stepError = Retried([&] { return calls_.Move(target.c_str(), aside.c_str(), false); });
        }
        if (stepError == ERROR_SUCCESS && !step.removes) {
            const std::wstring source = PathOf(step.source);
            stepError = Retried([&] { return calls_.Move(source.c_str(), target.c_str(), true); });
        }
        if (stepError != ERROR_SUCCESS) {
            return Undo(Failed(InstallStatus::WriteFailed, target, stepError));
        }
    }
    return {};
}

} // namespace ombrix
