#include "Installation.h"

#include "Backup.h"
#include "FolderTransaction.h"
#include "GameFiles.h"
#include "Handles.h"
#include "Names.h"
#include "Text.h"
#include "VersionText.h"
#include "Versions.h"
#include "resource.h"
// Written by the build from the setting OMBRIX_TITLE.
#include "ombrix_title.h"

#include <algorithm>
#include <future>
#include <optional>
#include <vector>

namespace ombrix {
namespace {

// Names in the run's own folder: a payload on its way in is there under its
// own name; a target's former file under these second names.
const wchar_t AsideSuffix[] = L".old";  // until the run is complete
const wchar_t KeptSuffix[] = L".kept";  // on its way into the backup

std::wstring InBackup(const std::wstring& name) {
    return std::wstring(BackupFolderName) + L"\\" + name;
}

std::wstring ManifestPath() {
    return InBackup(ManifestName);
}

// How the game folder's entry for a payload stands before anything is written.
struct Plan {
    InstallResult refusal; // status Installed when the target can be replaced or added
    bool existed = false;
};

Plan PlanTarget(platform::EntriesOf& entries, platform::FileCalls& calls, const std::wstring& name,
                const InstallOptions& options) {
    const std::wstring path = entries.Folder() + name;
    const platform::Entry entry = entries.Inspect(name);
    switch (entry.kind) {
    case platform::EntryKind::Missing:
        return {};
    case platform::EntryKind::Link:
        // Renaming or deleting it could move or destroy the file it points to,
        // which may lie anywhere.
        return {Failed(InstallStatus::Link, path, 0), true};
    case platform::EntryKind::Folder:
        return {Failed(InstallStatus::WriteFailed, path, ERROR_ALREADY_EXISTS), true};
    case platform::EntryKind::Unknown:
        return {Failed(InstallStatus::WriteFailed, path, entry.error), true};
    case platform::EntryKind::File:
        break;
    }
    // A read-only file is one the player or a copy from a disc protects; the
    // installer says so rather than clearing the protection itself.
    const DWORD attributes = calls.Attributes(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return {Failed(InstallStatus::ReadOnly, path, ERROR_ACCESS_DENIED), true};
    }
    // A file another program holds (the running game its archive) cannot be
    // replaced: found now, before 20 MB are written for nothing.
    if (const DWORD error = platform::RetriedWhileHeld(options.transientHoldMs, [&] {
            platform::unique_handle held(
                calls.Open(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
            return held ? TRUE : FALSE;
        })) {
        return {Failed(InstallStatus::WriteFailed, path, error), true};
    }
    return {{}, true};
}

// A small file read whole through the seam; 0 or the failed call's error.
DWORD ReadSmallFile(platform::FileCalls& calls, const std::wstring& path, std::string& bytes) {
    const platform::unique_handle file(
        calls.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file) {
        return GetLastError();
    }
    for (;;) {
        char piece[4096];
        DWORD got = 0;
        if (!calls.Read(file.get(), piece, sizeof piece, &got)) {
            return GetLastError();
        }
        if (got == 0) {
            return ERROR_SUCCESS;
        }
        bytes.append(piece, got);
        if (bytes.size() > (1u << 20)) {
            return ERROR_FILE_TOO_LARGE; // no manifest or version text is this large
        }
    }
}

// What the game folder's backup holds: nothing (no folder, or an empty one that
// a run left), a manifest, or something an installation did not leave.
struct Backup {
    std::optional<BackupManifest> manifest;
    InstallResult refusal; // Installed, or why the backup is not used
};

Backup ReadBackup(platform::EntriesOf& entries, platform::FileCalls& calls) {
    Backup backup;
    const std::wstring folder = entries.Folder() + BackupFolderName;
    const std::wstring manifest = entries.Folder() + ManifestPath();
    const auto refused = [&](InstallStatus status, const std::wstring& path, DWORD error) {
        backup.refusal = Failed(status, path, error);
        return backup;
    };
    switch (const platform::Entry entry = entries.Inspect(BackupFolderName); entry.kind) {
    case platform::EntryKind::Missing:
        return backup;
    case platform::EntryKind::Link:
        return refused(InstallStatus::Link, folder, 0);
    case platform::EntryKind::File:
        return refused(InstallStatus::BackupUnreadable, folder, ERROR_DIRECTORY);
    case platform::EntryKind::Unknown:
        return refused(InstallStatus::BackupUnreadable, folder, entry.error);
    case platform::EntryKind::Folder:
        break;
    }
    switch (const platform::Entry entry = entries.Inspect(ManifestPath()); entry.kind) {
    case platform::EntryKind::Missing: {
        std::vector<std::wstring> names;
        if (!calls.List(folder.c_str(), names)) {
            return refused(InstallStatus::BackupUnreadable, folder, GetLastError());
        }
        if (!names.empty()) {
            return refused(InstallStatus::BackupUnreadable, manifest, ERROR_FILE_NOT_FOUND);
        }
        return backup;
    }
    case platform::EntryKind::Link:
        return refused(InstallStatus::Link, manifest, 0);
    case platform::EntryKind::Folder:
        return refused(InstallStatus::BackupUnreadable, manifest, ERROR_DIRECTORY);
    case platform::EntryKind::Unknown:
        return refused(InstallStatus::BackupUnreadable, manifest, entry.error);
    case platform::EntryKind::File:
        break;
    }
    std::string bytes;
    if (const DWORD error = ReadSmallFile(calls, manifest, bytes)) {
        return refused(InstallStatus::BackupUnreadable, manifest, error);
    }
    backup.manifest = ParseManifest(bytes);
    if (!backup.manifest) {
        return refused(InstallStatus::BackupUnreadable, manifest, ERROR_FILE_CORRUPT);
    }
    // Every name it keeps or added is a plain file of the game folder: a restore
    // moves and removes exactly those.
    for (const auto* names : {&backup.manifest->kept, &backup.manifest->added}) {
        for (const std::wstring& name : *names) {
            if (!platform::IsConfinedName(name, 1)) {
                backup.manifest.reset();
                return refused(InstallStatus::Untrusted, manifest, 0);
            }
        }
    }
    return backup;
}

// A version text as the player can read it: UTF-8 if it is, else the Chinese
// code page the patches' version texts are in.
std::wstring Readable(const std::string& bytes) {
    std::wstring text = platform::WideOfCodePage(bytes, CP_UTF8, true);
    if (text.empty()) {
        text = platform::WideOfCodePage(bytes, 936, true);
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
        text.pop_back();
    }
    return text;
}

// This patch's version: the one the build derived from its settings and
// carried, rather than one read from the title again here by a rule of its own.
std::wstring PatchVersion(HMODULE module, const InstallOptions& options) {
    return options.patchVersion ? *options.patchVersion : PatchVersionOf(module);
}

// Whether the folder holds a release the patch is for, or a patch it may
// replace: nothing to check without the team's list; a folder with this kit's
// backup holds a patch of this kit, compared by version.
InstallResult CheckRelease(const std::wstring& gameFolder, HMODULE module,
                           platform::FileCalls& calls, const Backup& backup,
                           const InstallOptions& options) {
    if (backup.manifest) {
        const std::wstring own = PatchVersion(module, options);
        if (!options.allowOlder && CompareVersions(backup.manifest->patchVersion, own) > 0) {
            InstallResult newer = Failed(InstallStatus::NewerPatch, {}, 0);
            newer.found = backup.manifest->patchVersion;
            newer.expected = own;
            return newer;
        }
        return {};
    }
    std::vector<std::string> accepted;
    if (options.acceptedVersions) {
        accepted = *options.acceptedVersions;
    } else {
        const ResourceBytes carried = FindBytes(module, 1, L"GAME_VERSIONS");
        if (carried.data != nullptr) {
            accepted = AcceptedVersions(
                std::string_view(static_cast<const char*>(carried.data), carried.size));
        }
    }
    if (accepted.empty()) {
        return {};
    }
    const std::wstring verPath = gameFolder + VersionFileName;
    std::string ver;
    if (const DWORD error = ReadSmallFile(calls, verPath, ver)) {
        return Failed(InstallStatus::WriteFailed, verPath, error);
    }
    if (VersionAccepted(ver, accepted)) {
        return {};
    }
    InstallResult wrong = Failed(InstallStatus::WrongRelease, verPath, 0);
    wrong.found = Readable(ver);
    std::vector<std::wstring> readable;
    for (const std::string& text : accepted) {
        readable.push_back(Readable(text));
        wrong.expected += (wrong.expected.empty() ? L"" : L"\n\n") + readable.back();
    }
    wrong.age = AgeOfRelease(wrong.found, readable);
    return wrong;
}

void Log(const InstallOptions& options, const std::wstring& line) {
    if (options.log) {
        options.log(line);
    }
}

void LogPlan(const InstallOptions& options, const std::vector<JournalStep>& steps) {
    for (const JournalStep& step : steps) {
        // A step that moves a former file into the backup is said with the step
        // that replaced it.
        const auto keeps = [&](const JournalStep& other) {
            return other.existed && !other.removes && other.aside == step.source;
        };
        if (std::any_of(steps.begin(), steps.end(), keeps)) {
            continue;
        }
        std::wstring line = L"plan: ";
        if (step.removes) {
            line += L"remove " + step.target;
        } else {
            line += (step.existed ? L"replace " : L"add ") + step.target + L" from " + step.source;
            const auto kept = std::find_if(steps.begin(), steps.end(), [&](const JournalStep& other) {
                return step.existed && other.source == step.aside;
            });
            if (kept != steps.end()) {
                line += L", former file kept as " + kept->target;
            }
        }
        Log(options, line);
    }
}

InstallResult CommitAndComplete(FolderTransaction& run, const InstallOptions& options) {
    if (InstallResult committed = run.Commit(); committed.status != InstallStatus::Installed) {
        return committed;
    }
    Log(options, L"committed: every file in place and on the disk");
    if (options.succeeded) {
        options.succeeded();
    }
    return run.Complete();
}

} // namespace

std::wstring PatchVersionOf(HMODULE module) {
    const ResourceBytes carried = FindBytes(module, IDR_PATCH_VERSION, L"PATCH_VERSION");
    return CarriedVersion(
        carried.data != nullptr
            ? std::string_view(static_cast<const char*>(carried.data), carried.size)
            : std::string_view());
}

InstallResult RecoverInterruptedInstall(const std::wstring& gameFolder, platform::FileCalls& calls,
                                        const InstallOptions& options) {
    return RecoverFolder(gameFolder, calls, options.transientHoldMs);
}

InstallResult InstallPatch(const std::wstring& gameFolder, HMODULE module,
                           platform::FileCalls& calls, const InstallOptions& options) {
    for (const wchar_t* marker : {GameExecutableName, VersionFileName}) {
        if (!platform::Exists(calls, gameFolder + marker)) {
            return Failed(InstallStatus::NotGameFolder, gameFolder + marker, ERROR_FILE_NOT_FOUND);
        }
    }
    if (options.log) {
        std::string ver;
        const DWORD error = ReadSmallFile(calls, gameFolder + VersionFileName, ver);
        Log(options, std::wstring(L"the game's ") + VersionFileName + L": " +
                         (error == ERROR_SUCCESS ? platform::OnOneLine(Readable(ver))
                                                 : L"unreadable (error " + std::to_wstring(error) + L")"));
    }
    // Each payload's checksum is compared before any game file changes; here
    // only that the build recorded one of its size.
    for (const Payload& payload : Payloads) {
        const std::optional<RecordedCheck> recorded = RecordedCheckOf(module, payload.resource);
        if (!recorded || recorded->size != FindBytes(module, payload.resource, L"DATA").size) {
            return Failed(InstallStatus::PayloadDamaged, {}, 0);
        }
    }

    // Everything the plan is made from is read under the lock: read before it,
    // while another copy's run went on, a second copy would keep the first's
    // patch as the game's own files, over the ones the first kept.
    FolderTransaction run(gameFolder, calls, options.transientHoldMs);
    platform::EntriesOf& entries = run.Entries();
    const InstallResult locked = run.Lock();
    if (locked.status == InstallStatus::AnotherCopy) {
        return locked;
    }
    // Where the lock is refused (no rights to write here), a folder the patch
    // is not for is still refused as such.
    const Backup backup = ReadBackup(entries, calls);
    if (backup.refusal.status != InstallStatus::Installed) {
        return backup.refusal;
    }
    if (InstallResult release = CheckRelease(gameFolder, module, calls, backup, options);
        release.status != InstallStatus::Installed) {
        return release;
    }
    if (locked.status != InstallStatus::Installed) {
        return locked;
    }

    // The game's own files are kept, moved into the backup folder, the first
    // time they are replaced; a file an installation of this kit already
    // replaced or added is the patch's, and goes once this run is complete.
    BackupManifest manifest = backup.manifest.value_or(BackupManifest{});
    manifest.patchTitle = OMBRIX_WINDOW_TITLE;
    manifest.patchVersion = PatchVersion(module, options);
    std::vector<JournalStep> steps;
    std::vector<JournalStep> keeps;
    std::uint64_t total = 0;
    for (const Payload& payload : Payloads) {
        const Plan plan = PlanTarget(entries, calls, payload.name, options);
        if (plan.refusal.status != InstallStatus::Installed) {
            return plan.refusal;
        }
        JournalStep step;
        step.target = payload.name;
        step.source = FolderTransaction::InRun(step.target);
        step.aside = FolderTransaction::InRun(step.target + AsideSuffix);
        step.existed = plan.existed;
        if (!manifest.Records(payload.name)) {
            if (plan.existed) {
                // The former file's second name then moves on into the backup.
                step.aside = FolderTransaction::InRun(step.target + KeptSuffix);
                JournalStep keep;
                keep.target = InBackup(payload.name);
                keep.source = step.aside;
                keep.aside = FolderTransaction::InRun(step.target + KeptSuffix + AsideSuffix);
                keeps.push_back(keep);
                manifest.kept.push_back(payload.name);
            } else {
                manifest.added.push_back(payload.name);
            }
        }
        steps.push_back(step);
        total += FindBytes(module, payload.resource, L"DATA").size;
    }
    steps.insert(steps.end(), keeps.begin(), keeps.end());
    // The manifest takes its place in the same swap as the files it records.
    JournalStep record;
    record.target = ManifestPath();
    record.source = FolderTransaction::InRun(ManifestName);
    record.aside = FolderTransaction::InRun(std::wstring(ManifestName) + AsideSuffix);
    record.existed = backup.manifest.has_value();
    steps.push_back(record);
    JournalFolder folder;
    if (!backup.manifest) {
        folder = {JournalFolder::Change::Make, BackupFolderName};
    }

    LogPlan(options, steps);
    if (InstallResult begun = run.Begin(steps, folder); begun.status != InstallStatus::Installed) {
        return begun;
    }
    // Each file whole on the disk before the plan that names it. Beside the
    // archive's write and flush, a second thread writes the manifest and the
    // small files, where the seam lets the calls overlap (otherwise they are
    // written first, one by one, on this thread), so that their flushes wait
    // for the disk beside the archive's; then it takes the payload's checksums,
    // compared before the commit: a damaged installer still changes nothing.
    // Nothing is committed, said or undone before that thread is done.
    struct SmallFiles {
        std::vector<std::wstring> written; // sources, in the order written
        std::uint64_t bytes = 0;
        std::wstring failedTarget;
        DWORD error = ERROR_SUCCESS;
    };
    const std::string manifestText = ManifestText(manifest);
    const auto writeSmallFiles = [&]() {
        SmallFiles small;
        if (const DWORD error =
                WriteNewFile(run.PathOf(record.source), manifestText.data(), manifestText.size(),
                             calls, options.chunkBytes)) {
            small.failedTarget = record.target;
            small.error = error;
            return small;
        }
        for (std::size_t i = 0; i < PayloadCount; ++i) {
            if (Payloads[i].resource == IDR_PATCH_ARCHIVE) {
                continue;
            }
            const std::uint64_t size = FindBytes(module, Payloads[i].resource, L"DATA").size;
            if (const DWORD error = WritePayloadFile(module, Payloads[i].resource,
                                                     run.PathOf(steps[i].source), calls,
                                                     options.chunkBytes, nullptr)) {
                small.failedTarget = steps[i].target;
                small.error = error;
                return small;
            }
            small.written.push_back(steps[i].source);
            small.bytes += size;
        }
        return small;
    };
    std::uint64_t done = 0;
    const auto progress = [&](std::uint64_t written) {
        done += written;
        if (options.progress) {
            options.progress(done, total);
        }
    };
    SmallFiles small;
    // Said once the small files are whole, on this thread.
    const auto smallWritten = [&] {
        for (const std::wstring& source : small.written) {
            Log(options, L"written: " + source);
        }
        progress(small.bytes);
    };
    const bool overlap = calls.MayOverlap();
    if (!overlap) {
        if (small = writeSmallFiles(); small.error != ERROR_SUCCESS) {
            return run.Undo(Failed(InstallStatus::WriteFailed, run.PathOf(small.failedTarget),
                                   small.error));
        }
        smallWritten();
    }
    struct Beside {
        SmallFiles small;
        bool intact = false;
    };
    std::future<Beside> beside = std::async(std::launch::async, [&] {
        Beside work;
        if (overlap) {
            work.small = writeSmallFiles();
        }
        work.intact = work.small.error == ERROR_SUCCESS && PayloadIntact(module);
        return work;
    });
    std::size_t archive = 0;
    while (Payloads[archive].resource != IDR_PATCH_ARCHIVE) {
        ++archive;
    }
    const DWORD archiveError =
        WritePayloadFile(module, Payloads[archive].resource, run.PathOf(steps[archive].source),
                         calls, options.chunkBytes, progress);
    Beside besideDone = beside.get();
    if (overlap) {
        if (small = std::move(besideDone.small); small.error != ERROR_SUCCESS) {
            return run.Undo(Failed(InstallStatus::WriteFailed, run.PathOf(small.failedTarget),
                                   small.error));
        }
        smallWritten();
    }
    if (archiveError != ERROR_SUCCESS) {
        return run.Undo(
            Failed(InstallStatus::WriteFailed, run.PathOf(steps[archive].target), archiveError));
    }
    Log(options, L"written: " + steps[archive].source);
    if (!besideDone.intact) {
        return run.Undo(Failed(InstallStatus::PayloadDamaged, {}, 0));
    }
    return CommitAndComplete(run, options);
}

InstallResult RestoreFormerFiles(const std::wstring& gameFolder, platform::FileCalls& calls,
                                 const InstallOptions& options) {
    // Read under the lock, as for an installation.
    FolderTransaction run(gameFolder, calls, options.transientHoldMs);
    platform::EntriesOf& entries = run.Entries();
    const InstallResult locked = run.Lock();
    if (locked.status == InstallStatus::AnotherCopy) {
        return locked;
    }
    const Backup backup = ReadBackup(entries, calls);
    if (backup.refusal.status != InstallStatus::Installed) {
        return backup.refusal;
    }
    if (!backup.manifest) {
        return Failed(InstallStatus::NothingToRestore, gameFolder + BackupFolderName, 0);
    }
    if (locked.status != InstallStatus::Installed) {
        return locked;
    }
    std::vector<JournalStep> steps;
    // Each kept file takes its name back; an undo puts it back into the backup.
    for (const std::wstring& name : backup.manifest->kept) {
        const std::wstring kept = InBackup(name);
        switch (entries.Inspect(kept).kind) {
        case platform::EntryKind::File:
            break;
        case platform::EntryKind::Link:
            return Failed(InstallStatus::Link, gameFolder + kept, 0);
        default:
            return Failed(InstallStatus::BackupUnreadable, gameFolder + kept, ERROR_FILE_NOT_FOUND);
        }
        const Plan plan = PlanTarget(entries, calls, name, options);
        if (plan.refusal.status != InstallStatus::Installed) {
            return plan.refusal;
        }
        JournalStep step;
        step.target = name;
        step.source = kept;
        step.aside = FolderTransaction::InRun(name + AsideSuffix);
        step.existed = plan.existed;
        steps.push_back(step);
    }
    // Each added file goes; one the player removed already needs nothing.
    for (const std::wstring& name : backup.manifest->added) {
        const Plan plan = PlanTarget(entries, calls, name, options);
        if (plan.refusal.status != InstallStatus::Installed) {
            return plan.refusal;
        }
        if (!plan.existed) {
            continue;
        }
        JournalStep step;
        step.target = name;
        step.aside = FolderTransaction::InRun(name + AsideSuffix);
        step.existed = true;
        step.removes = true;
        steps.push_back(step);
    }
    JournalStep record;
    record.target = ManifestPath();
    record.aside = FolderTransaction::InRun(std::wstring(ManifestName) + AsideSuffix);
    record.existed = true;
    record.removes = true;
    steps.push_back(record);

    LogPlan(options, steps);
    if (InstallResult begun = run.Begin(steps, {JournalFolder::Change::Remove, BackupFolderName});
        begun.status != InstallStatus::Installed) {
        return begun;
    }
    return CommitAndComplete(run, options);
}

} // namespace ombrix
