#include "InstallTransaction.h"

#include "Retry.h"

#include <algorithm>

namespace ombrix {

const wchar_t JournalName[] = L"ombrix-install.journal";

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

FolderTransaction::FolderTransaction(std::wstring folder, InstallFileCalls& calls,
                                     DWORD transientHoldMs)
    : folder_(std::move(folder)), calls_(calls), holdMs_(transientHoldMs) {}

DWORD FolderTransaction::Retried(const std::function<BOOL()>& step) const {
    return platform::RetriedWhileHeld(holdMs_, step);
}

DWORD FolderTransaction::FlushFolder() {
    // The game folder, and every folder inside it that a step names (the
    // backup's): a name made in a folder is on the disk only once that folder
    // is flushed.
    std::vector<std::wstring> folders{folder_};
    for (const JournalStep& step : steps_) {
        for (const std::wstring* name : {&step.target, &step.source, &step.aside}) {
            const std::size_t last = name->rfind(L'\\');
            if (last == std::wstring::npos) {
                continue;
            }
            const std::wstring folder = PathOf(name->substr(0, last + 1));
            if (std::find(folders.begin(), folders.end(), folder) == folders.end() &&
                Exists(folder)) {
                folders.push_back(folder);
            }
        }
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
    phase_ = phase;
    return ERROR_SUCCESS;
}

InstallResult FolderTransaction::Dispose() {
    const std::wstring path = PathOf(JournalName);
    // Every removal of the run's own files on the disk before the journal that
    // names them goes: otherwise a power cut could keep a file no start knows.
    if (const DWORD error = FlushFolder()) {
        journal_.reset(); // the next start removes them again
        return Failed(InstallStatus::NotRestored, path, error);
    }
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

InstallResult FolderTransaction::RemoveFreshSources() {
    for (const JournalStep& step : steps_) {
        const std::wstring source = PathOf(step.source);
        if (step.sourceIsFresh && Exists(source)) {
            if (const DWORD error = Retried([&] { return calls_.Delete(source.c_str()); })) {
                return Failed(InstallStatus::NotRestored, source, error);
            }
        }
    }
    // Emptied by the undo of the steps before: every aside in it went back, and
    // every source in it was the run's own.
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
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
        const std::wstring target = PathOf(step->target);
        const std::wstring source = PathOf(step->source);
        const std::wstring aside = PathOf(step->aside);
        // Every source existed whole once swapping began: one that is gone took
        // the target's name, and gives it back. A removal has no source.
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
    // The targets' names on the disk before the journal says they are back.
    if (const DWORD error = FlushFolder()) {
        return Failed(InstallStatus::NotRestored, folder_, error);
    }
    AppendPhase(JournalPhase::Undone); // when it fails, the next start rolls back again: a no-op
    if (InstallResult removed = RemoveFreshSources(); removed.status != InstallStatus::Installed) {
        return removed;
    }
    return Dispose();
}

InstallResult FolderTransaction::RollForward() {
    for (const JournalStep& step : steps_) {
        const std::wstring target = PathOf(step.target);
        const std::wstring source = PathOf(step.source);
        const std::wstring aside = PathOf(step.aside);
        if (step.removes) {
            // A removal whose rename did not reach the disk is taken again.
            if (step.existed && Exists(target)) {
                if (const DWORD error = Retried(
                        [&] { return calls_.Move(target.c_str(), aside.c_str(), true); })) {
                    return Failed(InstallStatus::NotRestored, target, error);
                }
            }
            continue;
        }
        if (!Exists(source)) {
            continue; // taken
        }
        // A step whose rename did not reach the disk is taken again.
        if (step.existed && Exists(target) && !Exists(aside)) {
            if (const DWORD error =
                    Retried([&] { return calls_.Link(target.c_str(), aside.c_str()); })) {
                return Failed(InstallStatus::NotRestored, target, error);
            }
        }
        if (const DWORD error =
                Retried([&] { return calls_.Move(source.c_str(), target.c_str(), true); })) {
            return Failed(InstallStatus::NotRestored, target, error,
                           Exists(aside) ? aside : std::wstring());
        }
    }
    return {};
}

InstallResult FolderTransaction::Complete() {
    if (InstallResult forward = RollForward(); forward.status != InstallStatus::Installed) {
        return forward;
    }
    // Every target's new name on the disk before a former file goes.
    if (const DWORD error = FlushFolder()) {
        InstallResult result;
        result.leftover = PathOf(JournalName);
        result.leftoverError = error;
        journal_.reset(); // the next start completes the run
        return result;
    }
    InstallResult result;
    for (const JournalStep& step : steps_) {
        const std::wstring aside = PathOf(step.aside);
        if (step.asideIsTemporary && Exists(aside)) {
            if (const DWORD error = Retried([&] { return calls_.Delete(aside.c_str()); })) {
                result.leftover = aside;
                result.leftoverError = error;
                journal_.reset(); // the next start removes it
                return result;
            }
        }
    }
    if (folderChange_.change == JournalFolder::Change::Remove) {
        const std::wstring folder = PathOf(folderChange_.name);
        if (Exists(folder)) {
            if (const DWORD error = Retried([&] { return calls_.RemoveFolder(folder.c_str()); })) {
                result.leftover = folder;
                result.leftoverError = error;
                journal_.reset(); // the next start removes it
                return result;
            }
        }
    }
    const InstallResult disposed = Dispose();
    if (disposed.status != InstallStatus::Installed) {
        result.leftover = disposed.file;
        result.leftoverError = disposed.error;
    }
    return result;
}

InstallResult FolderTransaction::Replay() {
    switch (phase_) {
    case JournalPhase::Planned:
    case JournalPhase::Undone:
        if (InstallResult removed = RemoveFreshSources();
            removed.status != InstallStatus::Installed) {
            return removed;
        }
        return Dispose();
    case JournalPhase::Swapping:
        return RollBack();
    case JournalPhase::Committed: {
        const InstallResult completed = Complete();
        if (!completed.leftover.empty()) {
            return Failed(InstallStatus::NotRestored, completed.leftover,
                           completed.leftoverError);
        }
        return completed;
    }
    }
    return {};
}

InstallResult RecoverFolder(const std::wstring& folder, InstallFileCalls& calls,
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
        return {};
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
    switch (journal.reading) {
    case JournalReading::Foreign:
        return Failed(InstallStatus::JournalForeign, path, 0);
    case JournalReading::Torn:
        // Cut off before its plan was on the disk: nothing else had begun.
        return run.Dispose();
    case JournalReading::Complete:
        break;
    }
    run.steps_ = std::move(journal.steps);
    run.folderChange_ = std::move(journal.folder);
    run.phase_ = journal.phase;
    return run.Replay();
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
    phase_ = JournalPhase::Planned;
    const std::string plan = JournalPlan(steps_, folderChange_);
    DWORD written = 0;
    DWORD error = ERROR_SUCCESS;
    if (!calls_.Write(journal_.get(), plan.data(), static_cast<DWORD>(plan.size()), &written)) {
        error = GetLastError();
    } else if (written != plan.size()) {
        error = ERROR_DISK_FULL;
    } else if (!calls_.Flush(journal_.get())) {
        error = GetLastError();
    } else {
        // The journal's own name on the disk before any source is made.
        error = FlushFolder();
    }
    if (error != ERROR_SUCCESS) {
        return Undo(Failed(InstallStatus::WriteFailed, path, error));
    }
    if (folderChange_.change == JournalFolder::Change::Make) {
        // Only after the journal's name is on the disk, which names it: a folder
        // that survived a power cut without its journal would be nobody's. An
        // empty folder of that name already there (the caller plans a make only
        // then: one made by hand, or one an undo could not remove) is taken as
        // made, and goes with an undo.
        const std::wstring made = PathOf(folderChange_.name);
        if (!calls_.MakeFolder(made.c_str())) {
            const DWORD makeError = GetLastError();
            const DWORD attributes = GetFileAttributesW(made.c_str());
            if (makeError != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
                (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return Undo(Failed(InstallStatus::WriteFailed, made, makeError));
            }
        }
        if (const DWORD flushError = FlushFolder()) {
            return Undo(Failed(InstallStatus::WriteFailed, made, flushError));
        }
    }
    return {};
}

InstallResult FolderTransaction::Undo(const InstallResult& cause) {
    const InstallResult undone = phase_ == JournalPhase::Planned
                                     ? [&] {
                                           InstallResult removed = RemoveFreshSources();
                                           return removed.status == InstallStatus::Installed
                                                      ? Dispose()
                                                      : removed;
                                       }()
                                     : RollBack();
    return undone.status == InstallStatus::Installed ? cause : undone;
}

InstallResult FolderTransaction::Commit() {
    // Every source is whole on the disk, and so are the folder's entries for
    // them, before the journal says so: the undo takes a source that is gone for
    // one that took its target's name.
    if (DWORD error = FlushFolder(); error != ERROR_SUCCESS ||
                                     (error = AppendPhase(JournalPhase::Swapping)) != ERROR_SUCCESS) {
        return Undo(Failed(InstallStatus::WriteFailed, PathOf(JournalName), error));
    }
    for (const JournalStep& step : steps_) {
        if (!step.existed || step.removes) {
            continue;
        }
        const std::wstring target = PathOf(step.target);
        const std::wstring aside = PathOf(step.aside);
        // A second name keeps the former file while the new one takes the name
        // in one rename: the game's file is never missing. Where the file system
        // has no hard links (FAT), the former file is renamed aside instead.
        DWORD error = Retried([&] { return calls_.Link(target.c_str(), aside.c_str()); });
        if (error != ERROR_SUCCESS && NoHardLinksHere(error)) {
            error = Retried([&] { return calls_.Move(target.c_str(), aside.c_str(), false); });
        }
        if (error != ERROR_SUCCESS) {
            return Undo(Failed(InstallStatus::WriteFailed, target, error));
        }
    }
    // Every former file kept on the disk before any of them loses its name.
    if (const DWORD error = FlushFolder()) {
        return Undo(Failed(InstallStatus::WriteFailed, folder_, error));
    }
    for (const JournalStep& step : steps_) {
        const std::wstring target = PathOf(step.target);
        const std::wstring source = PathOf(step.source);
        // A removal renames its target aside, in one step: a kill leaves the
        // file under one name or the other.
        const DWORD error =
            step.removes
                ? (step.existed ? Retried([&] {
                       return calls_.Move(target.c_str(), PathOf(step.aside).c_str(), false);
                   })
                                : ERROR_SUCCESS)
                : Retried([&] { return calls_.Move(source.c_str(), target.c_str(), true); });
        if (error != ERROR_SUCCESS) {
            return Undo(Failed(InstallStatus::WriteFailed, target, error));
        }
    }
    // The commit: from this record on, the run is complete and is never undone.
    if (const DWORD error = AppendPhase(JournalPhase::Committed)) {
        return Undo(Failed(InstallStatus::WriteFailed, PathOf(JournalName), error));
    }
    return {};
}

} // namespace ombrix
