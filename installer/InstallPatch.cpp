#include "InstallPatch.h"

#include "Handles.h"
#include "InstallTransaction.h"

#include <optional>
#include <vector>

namespace ombrix {
namespace {

const wchar_t FreshSuffix[] = L".ombrix-new"; // a payload on its way in
const wchar_t KeptSuffix[] = L".ombrix-old";  // a game file's former content, until the commit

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

Plan PlanTarget(const std::wstring& gameFolder, const Payload& payload,
                const InstallOptions& options) {
    const std::wstring path = gameFolder + payload.name;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {Failed(InstallStatus::WriteFailed, path, ERROR_ALREADY_EXISTS), true};
    }
    if (LeadsElsewhere(gameFolder, payload.name, attributes)) {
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
    // Each payload's checksum is taken as it is written and compared before any
    // game file changes; here only that the build recorded one of its size.
    std::uint32_t expectedCrc[PayloadCount] = {};
    for (std::size_t i = 0; i < PayloadCount; ++i) {
        const std::optional<RecordedCheck> recorded = RecordedCheckOf(module, Payloads[i].resource);
        if (!recorded || recorded->size != FindBytes(module, Payloads[i].resource, L"DATA").size) {
            return Failed(InstallStatus::PayloadDamaged, {}, 0);
        }
        expectedCrc[i] = recorded->crc;
    }

    std::vector<JournalStep> steps;
    std::uint64_t total = 0;
    for (const Payload& payload : Payloads) {
        const Plan plan = PlanTarget(gameFolder, payload, options);
        if (plan.refusal.status != InstallStatus::Installed) {
            return plan.refusal;
        }
        JournalStep step;
        step.target = payload.name;
        step.source = step.target + FreshSuffix;
        step.aside = step.target + KeptSuffix;
        step.existed = plan.existed;
        steps.push_back(step);
        total += FindBytes(module, payload.resource, L"DATA").size;
    }

    FolderTransaction run(gameFolder, calls, options.transientHoldMs);
    if (InstallResult begun = run.Begin(steps); begun.status != InstallStatus::Installed) {
        return begun;
    }
    std::uint64_t done = 0;
    bool intact = true;
    for (std::size_t i = 0; i < PayloadCount; ++i) {
        std::uint32_t crc = 0;
        const DWORD error = WritePayloadFile(module, Payloads[i].resource,
                                             run.PathOf(steps[i].source), calls, options.chunkBytes,
                                             [&](std::uint64_t bytes) {
                                                 done += bytes;
                                                 if (options.progress) {
                                                     options.progress(done, total);
                                                 }
                                             },
                                             &crc);
        if (error != ERROR_SUCCESS) {
            return run.Undo(Failed(InstallStatus::WriteFailed, run.PathOf(steps[i].target), error));
        }
        intact = intact && crc == expectedCrc[i];
    }
    if (!intact) {
        return run.Undo(Failed(InstallStatus::PayloadDamaged, {}, 0));
    }
    if (InstallResult committed = run.Commit(); committed.status != InstallStatus::Installed) {
        return committed;
    }
    if (options.committed) {
        options.committed();
    }
    return run.Complete();
}

} // namespace ombrix
