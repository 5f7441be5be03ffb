#pragma once

#include <string>

namespace savetool {

// Paths and lines are bytes in the system's ANSI code page, never converted.
using ByteString = std::string;

// Whether a byte starts a two-byte character in the ANSI code page.
using LeadByteTest = bool (*)(unsigned char byte);

// Code page 932 (Shift-JIS) lead bytes: the code page the game's systems use.
bool IsCp932LeadByte(unsigned char byte);

// The path up to and including its last '\' or ':' (empty when it has none).
// A 0x5C that is the second byte of a double-byte character is not a separator.
ByteString ToolFolderOf(const ByteString& path, LeadByteTest isLeadByte);

// The path without the extension of its last component: only a '.' after the
// last separator starts one.
ByteString WithoutExtension(const ByteString& path, LeadByteTest isLeadByte);

} // namespace savetool
