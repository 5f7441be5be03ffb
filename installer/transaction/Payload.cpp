/*
 * Finds the embedded payloads in the loaded module, checks them against recorded sizes and
 * checksums, and writes them out as new files. Every path goes through FindBytes, which points
 * into the module's own memory, so nothing is copied or freed. WritePayloadFile does not verify
 * what it writes: a caller that needs intact bytes runs PayloadIntact first. Errors travel as
 * system codes, with 0 for success.
 */
#include "Payload.h"

#include "Crc32.h"
#include "Handles.h"
#include "resource.h"

#include <algorithm>
#include <cstring>

namespace ombrix {

const Payload Payloads[PayloadCount] = {
    {IDR_README, ReadmeName},
    {IDR_PATCH_ARCHIVE, ArchiveName},
    {IDR_VERSION_TEXT, VersionFileName},
};

ResourceBytes FindBytes(HMODULE module, WORD id, const wchar_t* type) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    // A failed step passes null down the chain, and the later calls are skipped, so the failing
    // call's last error stays readable for WritePayloadFile.
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    return data != nullptr ? ResourceBytes{data, SizeofResource(module, found)} : ResourceBytes{};
}

std::optional<RecordedCheck> RecordedCheckOf(HMODULE module, WORD id) {
    // Records of uint32 id, uint32 CRC-32, uint64 size, little-endian.
    const ResourceBytes check = FindBytes(module, IDR_PAYLOAD_CHECK, L"PAYLOAD_CHECK");
    constexpr std::size_t RecordSize = 16;
    // A missing resource has size 0 and gives no records; a tail shorter than 16 bytes is ignored,
    // so 40 bytes hold two records.
    for (std::size_t at = 0; at + RecordSize <= check.size; at += RecordSize) {
        std::uint32_t recordId = 0;
        RecordedCheck recorded;
        const auto* record = static_cast<const unsigned char*>(check.data) + at;
        std::memcpy(&recordId, record, 4);
        std::memcpy(&recorded.crc, record + 4, 4);
        std::memcpy(&recorded.size, record + 8, 8);
        if (recordId == id) {
            return recorded;
        }
    }
    return std::nullopt;
}

bool PayloadIntact(HMODULE module) {
    for (const Payload& payload : Payloads) {
        const ResourceBytes bytes = FindBytes(module, payload.resource, L"DATA");
        const std::optional<RecordedCheck> recorded = RecordedCheckOf(module, payload.resource);
        // A payload without a record counts as damaged. Sizes are compared first, so the checksum
        // runs only over bytes of the expected length.
        if (bytes.data == nullptr || !recorded || recorded->size != bytes.size ||
            recorded->crc != Crc32(bytes.data, bytes.size)) {
            return false;
        }
    }
    return true;
}

DWORD WriteNewFile(const std::wstring& path, const void* data, std::size_t size,
                   platform::FileCalls& calls, std::size_t chunkBytes,
                   const std::function<void(std::uint64_t)>& progress) {
    platform::unique_handle file(
        calls.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
    if (!file) {
        return GetLastError();
    }
    const auto* bytes = static_cast<const char*>(data);
    // At least 1, since a chunk of 0 would never advance the loop. With size 10 and chunk 4 the
    // pieces are 4, 4 and 2.
    const std::size_t chunk = std::max<std::size_t>(chunkBytes, 1);
    for (std::size_t at = 0; at < size;) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(chunk, size - at));
        DWORD written = 0;
        if (!calls.Write(file.get(), bytes + at, piece, &written)) {
            return GetLastError();
        }
        // A short write that reports success sets no error code, so one is supplied here.
        if (written != piece) {
            return ERROR_DISK_FULL;
        }
        at += piece;
        if (progress) {
            progress(piece);
        }
    }
    // On the disk before it takes a game file's place: a power cut after the
    // swap must not leave a file of zeros, or none, under the game's name.
    if (!calls.Flush(file.get())) {
        return GetLastError();
    }
    // The file as the file system now has it must hold every byte.
    LARGE_INTEGER fileSize{};
    if (!GetFileSizeEx(file.get(), &fileSize) ||
        static_cast<std::uint64_t>(fileSize.QuadPart) != size) {
        return ERROR_DISK_FULL;
    }
    // Closed by hand because the handle's destructor could not report a failure.
    const BOOL closed = calls.Close(file.get());
    file.release(); // closed, whatever the close said
    if (!closed) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

DWORD WritePayloadFile(HMODULE module, WORD id, const std::wstring& path, platform::FileCalls& calls,
                       std::size_t chunkBytes, const std::function<void(std::uint64_t)>& progress) {
    const ResourceBytes resource = FindBytes(module, id, L"DATA");
    if (resource.data == nullptr) {
        // The fallback keeps a missing resource from returning 0, which would read as success.
        return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_RESOURCE_DATA_NOT_FOUND;
    }
    return WriteNewFile(path, resource.data, resource.size, calls, chunkBytes, progress);
}

} // namespace ombrix
