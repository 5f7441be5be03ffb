#include "InstallPatch.h"

#include "Backup.h"
#include "Handles.h"
#include "InstallTransaction.h"
#include "VersionText.h"
#include "res/resource.h"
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

// The largest readme or version text whose bytes the journal carries (twice
// their size, as text). The archive is never carried.
constexpr std::size_t CarriedPayloadBytes = 1024 * 1024;
const wchar_t KeptSuffix[] = L".kept";  // on its way into the backup

// An entry of that name, file or folder, matched as the file system matches
// names. The names are fixed, with no wildcards, so the entry's attributes tell
// as much as a directory search and cost a tenth of it.
bool EntryExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An entry opened for no access at all: for its identity, never for its data,
// so that no program's hold on it stands in the way. A link itself, not its target.
unique_handle OpenEntry(const std::wstring& path) {
    return unique_handle(CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The path a handle really leads to, or empty when it cannot be told.
std::wstring FinalPathOf(const std::wstring& path) {
    const unique_handle entry = OpenEntry(path);
    if (!entry) {
        return {};
    }
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            entry.get(), final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return {};
        }
        if (length < final.size()) {
            final.resize(length);
            return final;
        }
        final.resize(length);
    }
}

// Whether the game folder's entry `name` is a link, or otherwise leads out of
// the folder: renaming or deleting it could move or destroy the file it points
// to, which may lie anywhere. Windows marks links as reparse points; Wine shows
// a Unix symbolic link as a plain file, but its handle leads to the target.
bool LeadsElsewhere(const std::wstring& gameFolder, const wchar_t* name, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return true;
    }
    std::wstring folder = FinalPathOf(gameFolder);
    const std::wstring entry = FinalPathOf(gameFolder + name);
    if (folder.empty() || entry.empty()) {
        return false; // a step on it will fail and say why
    }
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    const std::wstring expected = folder + name;
    return CompareStringOrdinal(expected.c_str(), static_cast<int>(expected.size()), entry.c_str(),
                                static_cast<int>(entry.size()), TRUE) != CSTR_EQUAL;
}

// How the game folder's entry for a payload stands before anything is written.
struct Plan {
    InstallResult refusal; // status Installed when the target can be replaced or added
    bool existed = false;
};

Plan PlanTarget(const std::wstring& gameFolder, const wchar_t* name,
                const InstallOptions& options) {
    const std::wstring path = gameFolder + name;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {Failed(InstallStatus::WriteFailed, path, ERROR_ALREADY_EXISTS), true};
    }
    if (LeadsElsewhere(gameFolder, name, attributes)) {
        return {Failed(InstallStatus::Link, path, 0), true};
    }
    // A read-only file is one the player or a copy from a disc protects; the
    // installer says so rather than clearing the protection itself.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return {Failed(InstallStatus::ReadOnly, path, ERROR_ACCESS_DENIED), true};
    }
    // A file another program holds (the running game its archive) cannot be
    // replaced: found now, before 20 MB are written for nothing.
    if (const DWORD error = platform::RetriedWhileHeld(options.transientHoldMs, [&] {
            return unique_handle(CreateFileW(path.c_str(), DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr))
                .operator bool();
        })) {
        return {Failed(InstallStatus::WriteFailed, path, error), true};
    }
    return {{}, true};
}

std::wstring InBackup(const std::wstring& name) {
    return std::wstring(BackupFolderName) + L"\\" + name;
}

std::wstring ManifestPath() {
    return InBackup(ManifestName);
}

// A small file read whole through the seam; 0 or the failed call's error.
DWORD ReadSmallFile(InstallFileCalls& calls, const std::wstring& path, std::string& bytes) {
    const unique_handle file(calls.Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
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
    InstallResult refusal; // BackupUnreadable, or Installed
};

bool FolderIsEmpty(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return true;
    }
    bool empty = true;
    do {
        const std::wstring name = entry.cFileName;
        empty = empty && (name == L"." || name == L"..");
    } while (empty && FindNextFileW(search, &entry));
    FindClose(search);
    return empty;
}

Backup ReadBackup(const std::wstring& gameFolder, InstallFileCalls& calls) {
    Backup backup;
    const std::wstring folder = gameFolder + BackupFolderName;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return backup;
    }
    const std::wstring manifest = gameFolder + ManifestPath();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        backup.refusal = Failed(InstallStatus::BackupUnreadable, folder, ERROR_DIRECTORY);
        return backup;
    }
    if (!EntryExists(manifest)) {
        if (!FolderIsEmpty(folder)) {
            backup.refusal = Failed(InstallStatus::BackupUnreadable, manifest, ERROR_FILE_NOT_FOUND);
        }
        return backup;
    }
    std::string bytes;
    if (const DWORD error = ReadSmallFile(calls, manifest, bytes)) {
        backup.refusal = Failed(InstallStatus::BackupUnreadable, manifest, error);
        return backup;
    }
    backup.manifest = ParseManifest(bytes);
    if (!backup.manifest) {
        backup.refusal = Failed(InstallStatus::BackupUnreadable, manifest, ERROR_FILE_CORRUPT);
    }
    return backup;
}

// A version text as the player can read it: UTF-8 if it is, else the Chinese
// code page the patches' version texts are in.
std::wstring Readable(const std::string& bytes) {
    for (const UINT codePage : {static_cast<UINT>(CP_UTF8), 936u}) {
        const int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0);
        if (size > 0) {
            std::wstring text(static_cast<std::size_t>(size), L'\0');
            MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                text.data(), size);
            while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
                text.pop_back();
            }
            return text;
        }
    }
    return {};
}

// This patch's version: the one the build derived from its settings and
// carried, rather than one read from the title again here by a rule of its own.
std::wstring PatchVersion(HMODULE module, const InstallOptions& options) {
    if (options.patchVersion) {
        return *options.patchVersion;
    }
    const ResourceBytes carried = FindBytes(module, IDR_PATCH_VERSION, L"PATCH_VERSION");
    return CarriedVersion(
        carried.data != nullptr
            ? std::string_view(static_cast<const char*>(carried.data), carried.size)
            : std::string_view());
}

// Whether the folder holds a release the patch is for, or a patch it may
// replace: nothing to check without the team's list; a folder with this kit's
// backup holds a patch of this kit, compared by version.
InstallResult CheckRelease(const std::wstring& gameFolder, HMODULE module, InstallFileCalls& calls,
                           const Backup& backup, const InstallOptions& options) {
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
    std::string ver;
    if (const DWORD error = ReadSmallFile(calls, gameFolder + L"ver", ver)) {
        return Failed(InstallStatus::WriteFailed, gameFolder + L"ver", error);
    }
    if (VersionAccepted(ver, accepted)) {
        return {};
    }
    InstallResult wrong = Failed(InstallStatus::WrongRelease, gameFolder + L"ver", 0);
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

InstallResult CommitAndComplete(FolderTransaction& run, std::vector<JournalWrite> carried,
                                const InstallOptions& options) {
    if (InstallResult committed = run.Commit(std::move(carried));
        committed.status != InstallStatus::Installed) {
        return committed;
    }
    Log(options, L"committed");
    if (options.committed) {
        options.committed();
    }
    return run.Complete();
}

} // namespace

InstallResult RecoverInterruptedInstall(const std::wstring& gameFolder, InstallFileCalls& calls,
                                        const InstallOptions& options) {
    return RecoverFolder(gameFolder, calls, options.transientHoldMs);
}

InstallResult InstallPatch(const std::wstring& gameFolder, HMODULE module, InstallFileCalls& calls,
                           const InstallOptions& options) {
    // Whatever an earlier run left is put right before the game's files are
    // looked at: where the file system keeps no hard links, a run cut off
    // inside its swap leaves "ver" renamed aside.
    if (InstallResult recovered = RecoverInterruptedInstall(gameFolder, calls, options);
        recovered.status != InstallStatus::Installed) {
        return recovered;
    }
    if (!EntryExists(gameFolder + L"brevanto.exe") || !EntryExists(gameFolder + L"ver")) {
        return Failed(InstallStatus::NotGameFolder, {}, 0);
    }
    // Each payload's checksum is compared before any game file changes; here
    // only that the build recorded one of its size.
    for (const Payload& payload : Payloads) {
        const std::optional<RecordedCheck> recorded = RecordedCheckOf(module, payload.resource);
        if (!recorded || recorded->size != FindBytes(module, payload.resource, L"DATA").size) {
            return Failed(InstallStatus::PayloadDamaged, {}, 0);
        }
    }

    const Backup backup = ReadBackup(gameFolder, calls);
    if (backup.refusal.status != InstallStatus::Installed) {
        return backup.refusal;
    }
    if (InstallResult release = CheckRelease(gameFolder, module, calls, backup, options);
        release.status != InstallStatus::Installed) {
        return release;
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
        const Plan plan = PlanTarget(gameFolder, payload.name, options);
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
    JournalFolder folder;
    if (!backup.manifest) {
        folder = {JournalFolder::Change::Make, BackupFolderName};
    }

    LogPlan(options, steps);
    FolderTransaction run(gameFolder, calls, options.transientHoldMs);
    if (InstallResult begun = run.Begin(steps, folder); begun.status != InstallStatus::Installed) {
        return begun;
    }
    std::uint64_t done = 0;
    std::vector<JournalWrite> carried;
    // The checksums are taken on a second thread while the archive's flush
    // waits for the disk (the small payloads are written first), and compared
    // before the commit: a damaged installer still changes nothing, and the
    // check costs the player no time.
    std::future<bool> intact;
    const auto startCheck = [&] {
        intact = std::async(std::launch::async, [module] { return PayloadIntact(module); });
    };
    std::size_t order[PayloadCount];
    std::size_t last = 0;
    for (std::size_t i = 0; i < PayloadCount; ++i) {
        if (Payloads[i].resource == IDR_PATCH_ARCHIVE) {
            order[PayloadCount - 1] = i;
        } else {
            order[last++] = i;
        }
    }
    for (const std::size_t i : order) {
        // A small payload travels in the journal as well: its flush waits until
        // after the completion box, as a start after a cut writes it again.
        const ResourceBytes bytes = FindBytes(module, Payloads[i].resource, L"DATA");
        const bool carry =
            Payloads[i].resource != IDR_PATCH_ARCHIVE && bytes.size <= CarriedPayloadBytes;
        if (carry) {
            carried.push_back({steps[i].target,
                               std::string(static_cast<const char*>(bytes.data), bytes.size)});
        }
        const DWORD error = WritePayloadFile(
            module, Payloads[i].resource, run.PathOf(steps[i].source), calls, options.chunkBytes,
            [&](std::uint64_t written) {
                done += written;
                if (options.progress) {
                    options.progress(done, total);
                }
            },
            !carry, i == order[PayloadCount - 1] ? std::function<void()>(startCheck) : nullptr);
        if (error != ERROR_SUCCESS) {
            if (intact.valid()) {
                intact.wait();
            }
            return run.Undo(Failed(InstallStatus::WriteFailed, run.PathOf(steps[i].target), error));
        }
        Log(options, L"written: " + steps[i].source);
    }
    if (!intact.get()) {
        return run.Undo(Failed(InstallStatus::PayloadDamaged, {}, 0));
    }
    // The manifest is written once the run has committed, off the player's
    // wait; the journal carries it, so that a start after a cut writes it.
    carried.push_back({ManifestPath(), ManifestText(manifest)});
    return CommitAndComplete(run, std::move(carried), options);
}

InstallResult RestoreFormerFiles(const std::wstring& gameFolder, InstallFileCalls& calls,
                                 const InstallOptions& options) {
    if (InstallResult recovered = RecoverInterruptedInstall(gameFolder, calls, options);
        recovered.status != InstallStatus::Installed) {
        return recovered;
    }
    const Backup backup = ReadBackup(gameFolder, calls);
    if (backup.refusal.status != InstallStatus::Installed) {
        return backup.refusal;
    }
    if (!backup.manifest) {
        return Failed(InstallStatus::NothingToRestore, gameFolder + BackupFolderName, 0);
    }
    std::vector<JournalStep> steps;
    // Each kept file takes its name back; an undo puts it back into the backup.
    for (const std::wstring& name : backup.manifest->kept) {
        const std::wstring kept = InBackup(name);
        if (!EntryExists(gameFolder + kept)) {
            return Failed(InstallStatus::BackupUnreadable, gameFolder + kept, ERROR_FILE_NOT_FOUND);
        }
        const Plan plan = PlanTarget(gameFolder, name.c_str(), options);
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
        const Plan plan = PlanTarget(gameFolder, name.c_str(), options);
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
    FolderTransaction run(gameFolder, calls, options.transientHoldMs);
    if (InstallResult begun = run.Begin(steps, {JournalFolder::Change::Remove, BackupFolderName});
        begun.status != InstallStatus::Installed) {
        return begun;
    }
    return CommitAndComplete(run, {}, options);
}

} // namespace ombrix
