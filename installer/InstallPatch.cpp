#include "InstallPatch.h"

#include "Crc32.h"
#include "Handles.h"
#include "InstallerRules.h"
#include "res/resource.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace ombrix {
namespace {

struct Payload {
    WORD resource;
    const wchar_t* name;
};

// In the order they are written.
const Payload Payloads[PayloadCount] = {
    {IDR_README, ReadmeName},
    {IDR_PATCH_ARCHIVE, L"patch.xp3"},
    {IDR_VERSION_TEXT, L"ver"},
};

// The installation's own files in the game folder. Fixed names, so that a run
// that died is found again by the next one.
const wchar_t JournalName[] = L"ombrix-install.journal";
const wchar_t JournalDraftName[] = L"ombrix-install.journal.new";
const wchar_t CommittedName[] = L"ombrix-install.done";
const wchar_t FreshSuffix[] = L".ombrix-new"; // a payload on its way in
const wchar_t KeptSuffix[] = L".ombrix-old";  // a game file's former content

// Where a resource's bytes lie in the loaded module; empty when it is missing.
struct ResourceBytes {
    const void* data = nullptr;
    DWORD size = 0;
};

ResourceBytes FindBytes(HMODULE module, WORD id, const wchar_t* type) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    return data != nullptr ? ResourceBytes{data, SizeofResource(module, found)} : ResourceBytes{};
}

// An entry of that name, file or folder, matched as the file system matches
// names. The names are fixed, with no wildcards, so the entry's attributes tell
// as much as a directory search and cost a tenth of it.
bool EntryExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A step that fails for a moment while another program looks at a fresh file
// is tried again for a while. Gives the error code of the last try, or 0.
template <class Step> DWORD RetriedWhileHeld(const InstallOptions& options, const Step& step) {
    DWORD waited = 0;
    DWORD pause = 10;
    for (;;) {
        if (step()) {
            return ERROR_SUCCESS;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            waited >= options.transientHoldMs) {
            return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
        }
        Sleep(pause);
        waited += pause;
        pause = std::min<DWORD>(pause * 2, 200);
    }
}

// An entry opened for no access at all: for its identity, never for its data,
// so that no program's hold on it stands in the way. A link itself, not its target.
unique_handle OpenEntry(const std::wstring& path) {
    return unique_handle(CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Whether two names are one file (hard links of each other).
bool SameFile(const std::wstring& a, const std::wstring& b) {
    const unique_handle first = OpenEntry(a);
    const unique_handle second = OpenEntry(b);
    BY_HANDLE_FILE_INFORMATION one{};
    BY_HANDLE_FILE_INFORMATION other{};
    return first && second && GetFileInformationByHandle(first.get(), &one) &&
           GetFileInformationByHandle(second.get(), &other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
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

// One payload's target and the names beside it.
struct Target {
    explicit Target(const std::wstring& gameFolder, const Payload& payload)
        : path(gameFolder + payload.name), fresh(path + FreshSuffix), kept(path + KeptSuffix) {}
    std::wstring path;
    std::wstring fresh;
    std::wstring kept;
};

InstallResult Failure(InstallStatus status, const std::wstring& file, DWORD error,
                      const std::wstring& keptAt = {}) {
    return {status, file, error, keptAt};
}

// A small file written whole under its final name in two steps: a draft that is
// flushed, then renamed. A reader never sees it half written.
DWORD WriteSmallFile(InstallFileCalls& calls, const std::wstring& draft, const std::wstring& path,
                     const std::string& text) {
    unique_handle file(calls.CreateNew(draft.c_str()));
    if (!file) {
        return GetLastError();
    }
    DWORD written = 0;
    if (!calls.Write(file.get(), text.data(), static_cast<DWORD>(text.size()), &written) ||
        written != text.size() || !calls.Flush(file.get())) {
        const DWORD error = GetLastError();
        return error != ERROR_SUCCESS ? error : ERROR_DISK_FULL;
    }
    if (!calls.Close(file.release())) {
        return GetLastError();
    }
    return calls.Rename(draft.c_str(), path.c_str(), false) ? ERROR_SUCCESS : GetLastError();
}

std::optional<PayloadFlags> ReadJournal(const std::wstring& path) {
    const unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return std::nullopt;
    }
    char text[256];
    DWORD got = 0;
    if (!ReadFile(file.get(), text, sizeof text, &got, nullptr)) {
        return std::nullopt;
    }
    return ParseJournal(std::string_view(text, got));
}

// Removes a file of the installation's own that exists; the error code, or 0.
DWORD RemoveIfThere(InstallFileCalls& calls, const InstallOptions& options,
                    const std::wstring& path) {
    if (!EntryExists(path)) {
        return ERROR_SUCCESS;
    }
    return RetriedWhileHeld(options, [&] { return calls.Delete(path.c_str()); });
}

// Undoes a run whose journal says which targets existed before it (nothing
// when the journal cannot be read: only former contents are then put back).
InstallResult RollBack(const std::wstring& gameFolder, InstallFileCalls& calls,
                       const InstallOptions& options, const std::optional<PayloadFlags>& existed) {
    for (std::size_t i = PayloadCount; i-- > 0;) {
        const Target target(gameFolder, Payloads[i]);
        if (EntryExists(target.kept)) {
            // The former content goes back in one rename, whatever the target
            // holds now (or if it is missing, when the fallback renamed it aside);
            // unless the target still is the former file under its second name.
            if (!SameFile(target.kept, target.path)) {
                if (const DWORD error = RetriedWhileHeld(options, [&] {
                        return calls.Rename(target.kept.c_str(), target.path.c_str(), true);
                    })) {
                    return Failure(InstallStatus::NotRestored, target.path, error, target.kept);
                }
            }
            if (const DWORD error = RemoveIfThere(calls, options, target.kept)) {
                return Failure(InstallStatus::NotRestored, target.kept, error);
            }
        } else if (existed && !(*existed)[i] && !EntryExists(target.fresh) &&
                   EntryExists(target.path)) {
            // The run put this file in where there was none.
            if (const DWORD error = RemoveIfThere(calls, options, target.path)) {
                return Failure(InstallStatus::NotRestored, target.path, error);
            }
        }
        if (const DWORD error = RemoveIfThere(calls, options, target.fresh)) {
            return Failure(InstallStatus::NotRestored, target.fresh, error);
        }
    }
    const std::wstring journal = gameFolder + JournalName;
    if (const DWORD error = RemoveIfThere(calls, options, journal)) {
        return Failure(InstallStatus::NotRestored, journal, error);
    }
    return {};
}

// Ends a committed run: the former contents and the commit mark go.
InstallResult Complete(const std::wstring& gameFolder, InstallFileCalls& calls,
                       const InstallOptions& options) {
    for (const Payload& payload : Payloads) {
        const Target target(gameFolder, payload);
        for (const std::wstring* leftover : {&target.kept, &target.fresh}) {
            if (const DWORD error = RemoveIfThere(calls, options, *leftover)) {
                return Failure(InstallStatus::NotRestored, *leftover, error);
            }
        }
    }
    const std::wstring committed = gameFolder + CommittedName;
    if (const DWORD error = RemoveIfThere(calls, options, committed)) {
        return Failure(InstallStatus::NotRestored, committed, error);
    }
    return {};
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
        return {Failure(InstallStatus::WriteFailed, path, ERROR_ALREADY_EXISTS), true};
    }
    if (LeadsElsewhere(gameFolder, payload.name, attributes)) {
        return {Failure(InstallStatus::Link, path, 0), true};
    }
    // A read-only file is one the player or a copy from a disc protects; the
    // installer says so rather than clearing the protection itself.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return {Failure(InstallStatus::ReadOnly, path, ERROR_ACCESS_DENIED), true};
    }
    // A file another program holds (the running game its archive) cannot be
    // replaced: found now, before 20 MB are written for nothing.
    if (const DWORD error = RetriedWhileHeld(options, [&] {
            return unique_handle(CreateFileW(path.c_str(), DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr))
                .operator bool();
        })) {
        return {Failure(InstallStatus::WriteFailed, path, error), true};
    }
    return {{}, true};
}

// Counts the bytes written by all payloads for the progress callback.
struct Progress {
    const InstallOptions& options;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    void Add(std::uint64_t bytes) {
        done += bytes;
        if (options.progress) {
            options.progress(done, total);
        }
    }
};

bool WriteResource(HMODULE module, WORD id, const std::wstring& path, DWORD& error,
                   InstallFileCalls& calls, const InstallOptions& options, Progress* progress) {
    const ResourceBytes resource = FindBytes(module, id, L"DATA");
    if (resource.data == nullptr) {
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_RESOURCE_DATA_NOT_FOUND;
        return false;
    }
    // Always a new file: one the installer would replace is never written to.
    unique_handle file(calls.CreateNew(path.c_str()));
    if (!file) {
        error = GetLastError();
        return false;
    }
    const auto* bytes = static_cast<const char*>(resource.data);
    const std::size_t chunk = std::max<std::size_t>(options.chunkBytes, 1);
    for (DWORD at = 0; at < resource.size;) {
        const auto size = static_cast<DWORD>(std::min<std::size_t>(chunk, resource.size - at));
        DWORD written = 0;
        if (!calls.Write(file.get(), bytes + at, size, &written)) {
            error = GetLastError();
            return false;
        }
        if (written != size) {
            error = ERROR_DISK_FULL;
            return false;
        }
        at += size;
        if (progress != nullptr) {
            progress->Add(size);
        }
    }
    // On the disk before it takes a game file's place: a power cut after the
    // swap must not leave a file of zeros under the game's name.
    if (!calls.Flush(file.get())) {
        error = GetLastError();
        return false;
    }
    // The file as the file system now has it must hold every byte.
    LARGE_INTEGER fileSize{};
    if (!GetFileSizeEx(file.get(), &fileSize) || fileSize.QuadPart != resource.size) {
        error = ERROR_DISK_FULL;
        return false;
    }
    if (!calls.Close(file.release())) {
        error = GetLastError();
        return false;
    }
    return true;
}

// The errors of a file system that keeps no second name for a file.
bool NoHardLinksHere(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED ||
           error == ERROR_TOO_MANY_LINKS;
}

// Moves one written payload into its target's place, the former file kept.
DWORD Swap(InstallFileCalls& calls, const InstallOptions& options, const Target& target,
           bool existed) {
    if (existed) {
        // A second name for the former file keeps it while the new one takes the
        // name in one rename: the game's file is never missing. Where the file
        // system has no hard links (FAT), it is renamed aside instead.
        const DWORD linked = RetriedWhileHeld(options, [&] {
            return calls.Link(target.path.c_str(), target.kept.c_str());
        });
        if (linked != ERROR_SUCCESS && !NoHardLinksHere(linked)) {
            return linked;
        }
        if (linked != ERROR_SUCCESS) {
            if (const DWORD error = RetriedWhileHeld(options, [&] {
                    return calls.Rename(target.path.c_str(), target.kept.c_str(), false);
                })) {
                return error;
            }
        }
    }
    return RetriedWhileHeld(options, [&] {
        return calls.Rename(target.fresh.c_str(), target.path.c_str(), existed);
    });
}

} // namespace

bool PayloadIntact(HMODULE module) {
    // Records of uint32 id, uint32 CRC-32, uint64 size, little-endian.
    const ResourceBytes check = FindBytes(module, IDR_PAYLOAD_CHECK, L"PAYLOAD_CHECK");
    constexpr std::size_t RecordSize = 16;
    for (const Payload& payload : Payloads) {
        const ResourceBytes bytes = FindBytes(module, payload.resource, L"DATA");
        if (bytes.data == nullptr) {
            return false;
        }
        bool recorded = false;
        for (std::size_t at = 0; at + RecordSize <= check.size; at += RecordSize) {
            std::uint32_t id = 0;
            std::uint32_t crc = 0;
            std::uint64_t size = 0;
            const auto* record = static_cast<const unsigned char*>(check.data) + at;
            std::memcpy(&id, record, 4);
            std::memcpy(&crc, record + 4, 4);
            std::memcpy(&size, record + 8, 8);
            if (id != payload.resource) {
                continue;
            }
            if (size != bytes.size || crc != Crc32(bytes.data, bytes.size)) {
                return false;
            }
            recorded = true;
        }
        if (!recorded) {
            return false;
        }
    }
    return true;
}

bool WriteResourceToFile(HMODULE module, WORD id, const std::wstring& path, DWORD& error,
                         InstallFileCalls& calls, const InstallOptions& options) {
    return WriteResource(module, id, path, error, calls, options, nullptr);
}

InstallResult RecoverInterruptedInstall(const std::wstring& gameFolder, InstallFileCalls& calls,
                                        const InstallOptions& options) {
    if (EntryExists(gameFolder + CommittedName)) {
        return Complete(gameFolder, calls, options);
    }
    const std::wstring journal = gameFolder + JournalName;
    if (EntryExists(journal)) {
        if (InstallResult undone = RollBack(gameFolder, calls, options, ReadJournal(journal));
            undone.status != InstallStatus::Installed) {
            return undone;
        }
    }
    // A journal still being drafted: nothing else had begun.
    const std::wstring draft = gameFolder + JournalDraftName;
    if (const DWORD error = RemoveIfThere(calls, options, draft)) {
        return Failure(InstallStatus::NotRestored, draft, error);
    }
    return {};
}

InstallResult InstallPatch(const std::wstring& gameFolder, HMODULE module, InstallFileCalls& calls,
                           const InstallOptions& options) {
    // Whatever an earlier run left is put right first: where the file system
    // keeps no hard links, a run cut off inside a swap leaves "ver" renamed aside.
    if (InstallResult recovered = RecoverInterruptedInstall(gameFolder, calls, options);
        recovered.status != InstallStatus::Installed) {
        return recovered;
    }
    if (!EntryExists(gameFolder + L"brevanto.exe") || !EntryExists(gameFolder + L"ver")) {
        return {InstallStatus::NotGameFolder, {}, 0, {}};
    }
    if (!PayloadIntact(module)) {
        return {InstallStatus::PayloadDamaged, {}, 0, {}};
    }

    PayloadFlags existed{};
    Progress progress{options};
    for (std::size_t i = 0; i < PayloadCount; ++i) {
        const Plan plan = PlanTarget(gameFolder, Payloads[i], options);
        if (plan.refusal.status != InstallStatus::Installed) {
            return plan.refusal;
        }
        existed[i] = plan.existed;
        progress.total += FindBytes(module, Payloads[i].resource, L"DATA").size;
    }

    // From here on a failure, or the next start after a crash, undoes the run.
    if (const DWORD error = WriteSmallFile(calls, gameFolder + JournalDraftName,
                                           gameFolder + JournalName, JournalText(existed))) {
        RemoveIfThere(calls, options, gameFolder + JournalDraftName);
        return Failure(InstallStatus::WriteFailed, gameFolder + JournalName, error);
    }
    const auto undo = [&](const std::wstring& file, DWORD error) {
        const InstallResult undone = RecoverInterruptedInstall(gameFolder, calls, options);
        return undone.status != InstallStatus::Installed
                   ? undone
                   : Failure(InstallStatus::WriteFailed, file, error);
    };

    for (std::size_t i = 0; i < PayloadCount; ++i) {
        const Target target(gameFolder, Payloads[i]);
        DWORD error = 0;
        if (!WriteResource(module, Payloads[i].resource, target.fresh, error, calls, options,
                           &progress)) {
            return undo(target.path, error);
        }
    }
    for (std::size_t i = 0; i < PayloadCount; ++i) {
        const Target target(gameFolder, Payloads[i]);
        if (const DWORD error = Swap(calls, options, target, existed[i])) {
            return undo(target.path, error);
        }
    }
    // The commit: from this rename on, the run is complete and is never undone.
    if (const DWORD error = RetriedWhileHeld(options, [&] {
            return calls.Rename((gameFolder + JournalName).c_str(),
                                (gameFolder + CommittedName).c_str(), false);
        })) {
        return undo(gameFolder + JournalName, error);
    }
    // Former contents that cannot be removed now do no harm: the next start
    // removes them.
    Complete(gameFolder, calls, options);
    return {};
}

} // namespace ombrix
