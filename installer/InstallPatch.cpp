#include "InstallPatch.h"

#include "Crc32.h"
#include "Handles.h"
#include "InstallerRules.h"
#include "res/resource.h"

#include <cstring>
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
void RollBack(InstallFileCalls& calls, std::vector<Placement>& placements) {
    for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
        if (it->placed || it->written) {
            calls.Delete((it->placed ? it->target : it->fresh).c_str());
        }
        if (!it->kept.empty()) {
            calls.Rename(it->kept.c_str(), it->target.c_str());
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
bool Place(InstallFileCalls& calls, Placement& placement) {
    if (!placement.replaces) {
        placement.placed = true;
        return true;
    }
    const std::wstring kept = UnusedNameBeside(placement.target, L"old");
    if (!calls.Rename(placement.target.c_str(), kept.c_str())) {
        return false;
    }
    placement.kept = kept;
    if (!calls.Rename(placement.fresh.c_str(), placement.target.c_str())) {
        return false;
    }
    placement.placed = true;
    return true;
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

bool WriteResourceToFile(HMODULE module, WORD id, const std::wstring& path,
                         InstallFileCalls& calls) {
    const ResourceBytes resource = FindBytes(module, id, L"DATA");
    if (resource.data == nullptr) {
        if (GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        }
        return false;
    }
    const void* bytes = resource.data;
    const DWORD size = resource.size;

    // Always a new file: one the installer would replace is never written to.
    unique_handle file(calls.CreateNew(path.c_str()));
    if (!file) {
        return false;
    }
    DWORD written = 0;
    if (!calls.Write(file.get(), bytes, size, &written)) {
        return false;
    }
    // The file as the file system now has it must hold every byte.
    LARGE_INTEGER fileSize{};
    if (written != size || !GetFileSizeEx(file.get(), &fileSize) || fileSize.QuadPart != size) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    // Not flushed: the installation guards against failures while it runs, and
    // waiting for 20 MB to reach the disk would make it several times slower.
    return calls.Close(file.release()) != FALSE;
}

InstallResult InstallPatch(const std::wstring& gameFolder, HMODULE module,
                           InstallFileCalls& calls) {
    if (!EntryExists(gameFolder + L"brevanto.exe") || !EntryExists(gameFolder + L"ver")) {
        return {InstallStatus::NotGameFolder, {}, 0};
    }
    if (!PayloadIntact(module)) {
        return {InstallStatus::PayloadDamaged, {}, 0};
    }

    std::vector<Placement> placements;
    const auto fail = [&](const Placement& at) {
        const DWORD error = GetLastError();
        RollBack(calls, placements);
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
        if (!WriteResourceToFile(module, Payloads[i].resource, placement.fresh, calls)) {
            // The open may have created the file before the write failed.
            placement.written = GetLastError() != ERROR_FILE_EXISTS;
            return fail(placement);
        }
        placement.written = true;
    }
    for (Placement& placement : placements) {
        if (!Place(calls, placement)) {
            return fail(placement);
        }
    }
    for (const Placement& placement : placements) {
        if (!placement.kept.empty()) {
            calls.Delete(placement.kept.c_str());
        }
    }
    return {InstallStatus::Installed, {}, 0};
}

} // namespace ombrix
