#pragma once

// The payload the installer carries in its own "DATA" resources: where its
// bytes lie, whether they are intact, and writing one of them out.

#include "FileCalls.h"
#include "GameFiles.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ombrix {

struct Payload {
    WORD resource;
    const wchar_t* name; // the file it is installed as
};

// In the order they are written: readme, archive, version text.
extern const Payload Payloads[PayloadCount];

// Where a resource's bytes lie in the loaded module; empty when it is missing.
struct ResourceBytes {
    const void* data = nullptr;
    DWORD size = 0;
};
ResourceBytes FindBytes(HMODULE module, WORD id, const wchar_t* type);

// The size and CRC-32 that the build recorded for the "DATA" payload `id` in
// the "PAYLOAD_CHECK" resource of `module`; nothing when none is recorded.
struct RecordedCheck {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};
std::optional<RecordedCheck> RecordedCheckOf(HMODULE module, WORD id);

// Whether each "DATA" payload of `module` has the size and CRC-32 that the
// build recorded for it.
bool PayloadIntact(HMODULE module);

// Writes `size` bytes into a new file held exclusively, in pieces of
// `chunkBytes`, then flushes and closes it; a name that exists already (a file,
// or a link planted there) is left alone. 0, or the system's error code of the
// failed call. `progress` is called after each piece with its size.
DWORD WriteNewFile(const std::wstring& path, const void* bytes, std::size_t size,
                   platform::FileCalls& calls, std::size_t chunkBytes,
                   const std::function<void(std::uint64_t)>& progress = {});

// The same for the "DATA" resource `id` of `module`, straight from where its
// bytes lie in the loaded module.
DWORD WritePayloadFile(HMODULE module, WORD id, const std::wstring& path, platform::FileCalls& calls,
                       std::size_t chunkBytes,
                       const std::function<void(std::uint64_t)>& progress = {});

} // namespace ombrix
