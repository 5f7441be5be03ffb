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

// Writes the bytes of the "DATA" resource `id` of `module`, straight from where
// they lie in the loaded module and in pieces of `chunkBytes`, into a new file
// held exclusively, then flushes (unless `flush` is false) and closes it. An
// existing file is left alone. 0, or the system's error code of the failed
// call. `progress` is called after each piece with its size, `beforeFlush`
// once every byte is written, before the flush waits for the disk.
DWORD WritePayloadFile(HMODULE module, WORD id, const std::wstring& path, platform::FileCalls& calls,
                       std::size_t chunkBytes,
                       const std::function<void(std::uint64_t)>& progress = {},
                       bool flush = true, const std::function<void()>& beforeFlush = {});

// The same with the defaults, as a yes or no: false when the resource or the
// file fails, `error` then holding the failed call's code.
bool WriteResourceToFile(HMODULE module, WORD id, const std::wstring& path, DWORD& error,
                         platform::FileCalls& calls = platform::FileCalls::System());

} // namespace ombrix
