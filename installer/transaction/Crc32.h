#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrix {

// The CRC-32 of zlib and ZIP (reflected polynomial 0xEDB88320), which the build
// computes for each payload with Python's zlib. The archive is 20 MB and is
// checked before every installation: carry-less multiplication where the
// processor has it, eight bytes a step by tables elsewhere.
std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

} // namespace ombrix
