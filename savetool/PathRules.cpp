#include "PathRules.h"

namespace savetool {
namespace {

constexpr std::size_t npos = ByteString::npos;

// Position of the last single-byte character of `path` that is one of `wanted`,
// reading from the first byte so that trail bytes are never mistaken for one.
std::size_t FindLastSingleByteOf(const ByteString& path, const char* wanted,
                                 LeadByteTest isLeadByte) {
    std::size_t found = npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (isLeadByte(byte) && i + 1 < path.size()) {
            ++i; // skip the trail byte
            continue;
        }
        for (const char* w = wanted; *w != '\0'; ++w) {
            if (path[i] == *w) {
                found = i;
            }
        }
    }
    return found;
}

} // namespace

bool IsCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

ByteString ToolFolderOf(const ByteString& path, LeadByteTest isLeadByte) {
    const std::size_t last = FindLastSingleByteOf(path, "\\:", isLeadByte);
    return last == npos ? ByteString() : path.substr(0, last + 1);
}

ByteString WithoutExtension(const ByteString& path, LeadByteTest isLeadByte) {
    const std::size_t last = FindLastSingleByteOf(path, ".\\:", isLeadByte);
    if (last != npos && path[last] == '.') {
        return path.substr(0, last);
    }
    return path;
}

} // namespace savetool
