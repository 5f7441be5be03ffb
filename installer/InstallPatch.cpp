#include "InstallPatch.h"

#include "Handles.h"
#include "InstallerRules.h"
#include "res/resource.h"

#include <vector>

namespace ombrix {
namespace {

struct Payload {
    WORD resource;
    const wchar_t* name;
};

// In the order they are written.
const Payload Payloads[] = {
    {IDR_README, ReadmeName},
    {IDR_PATCH_ARCHIVE, L"patch.xp3"},
    {IDR_VERSION_TEXT, L"ver"},
};

// An entry of that name, file or folder, matched as the file system matches
// names. The names are fixed, with no wildcards, so the entry's attributes tell
// as much as a directory search and cost a tenth of it.
bool EntryExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A name beside `path` that nothing uses yet, for a new or a kept file.
std::wstring UnusedNameBeside(const std::wstring& path, const wchar_t* purpose) {
    for (unsigned serial = 0;; ++serial) {
        std::wstring candidate = path + L"." + purpose + L"-" +
                                 std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(serial) + L".tmp";
        if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return candidate;
        }
    }
}

// One payload on its way in. A game file that exists is replaced: the payload
// is written to `fresh`, and the game's file moves to `kept` until the end. A
// file the game folder lacks is written in its place at once (`fresh` is
// `target`): undoing that is deleting it.
struct Placement {
    std::wstring target;
    std::wstring fresh;
    std::wstring kept;
    bool replaces = false;
    bool written = false;
    bool placed = false;
};

// Undoes whatever of the placements was done, newest first.
void RollBack(std::vector<Placement>& placements) {
    for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
        if (it->placed || it->written) {
            DeleteFileW((it->placed ? it->target : it->fresh).c_str());
        }
        if (!it->kept.empty()) {
            MoveFileExW(it->kept.c_str(), it->target.c_str(), 0);
        }
    }
}

// Decides how a payload goes in, refusing game files that cannot be replaced
// before anything is written.
bool Plan(Placement& placement) {
    const DWORD attributes = GetFileAttributesW(placement.target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        placement.fresh = placement.target;
        return true;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    // A read-only file is not to be replaced, as it could not be written.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    placement.replaces = true;
    placement.fresh = UnusedNameBeside(placement.target, L"new");
    return true;
}

// Moves the game's own file out of the way and the new one in.
bool Place(Placement& placement) {
    if (!placement.replaces) {
        placement.placed = true;
        return true;
    }
    const std::wstring kept = UnusedNameBeside(placement.target, L"old");
    if (!MoveFileExW(placement.target.c_str(), kept.c_str(), 0)) {
        return false;
    }
    placement.kept = kept;
    if (!MoveFileExW(placement.fresh.c_str(), placement.target.c_str(), 0)) {
        return false;
    }
    placement.placed = true;
    return true;
}

} // namespace

bool WriteResourceToFile(HMODULE module, WORD id, const std::wstring& path) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"DATA");
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        if (GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        }
        return false;
    }
    const DWORD size = SizeofResource(module, found);

    // Always a new file: one the installer would replace is never written to.
    unique_handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes, size, &written, nullptr)) {
        return false;
    }
    if (written != size) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    // Not flushed: the installation guards against failures while it runs, and
    // waiting for 20 MB to reach the disk would make it several times slower.
    return CloseHandle(file.release()) != FALSE;
}

InstallResult InstallPatch(const std::wstring& gameFolder, HMODULE module) {
    if (!EntryExists(gameFolder + L"brevanto.exe") || !EntryExists(gameFolder + L"ver")) {
        return {InstallStatus::NotGameFolder, {}, 0};
    }

    std::vector<Placement> placements;
    const auto fail = [&](const Placement& at) {
        const DWORD error = GetLastError();
        RollBack(placements);
        return InstallResult{InstallStatus::WriteFailed, at.target, error};
    };

    placements.reserve(std::size(Payloads));
    for (const Payload& payload : Payloads) {
        Placement& placement = placements.emplace_back();
        placement.target = gameFolder + payload.name;
        if (!Plan(placement)) {
            return fail(placement);
        }
    }
    for (std::size_t i = 0; i < placements.size(); ++i) {
        Placement& placement = placements[i];
        if (!WriteResourceToFile(module, Payloads[i].resource, placement.fresh)) {
            // The open may have created the file before the write failed.
            placement.written = GetLastError() != ERROR_FILE_EXISTS;
            return fail(placement);
        }
        placement.written = true;
    }
    for (Placement& placement : placements) {
        if (!Place(placement)) {
            return fail(placement);
        }
    }
    for (const Placement& placement : placements) {
        if (!placement.kept.empty()) {
            DeleteFileW(placement.kept.c_str());
        }
    }
    return {InstallStatus::Installed, {}, 0};
}

} // namespace ombrix
