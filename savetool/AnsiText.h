#pragma once

#include <string>
#include <string_view>

namespace savetool {

// The tool's byte strings (the descriptor's lines, the paths made of them) are
// text in the system's ANSI code page, as the programs it sits beside read them.

// The code page's lead-byte test (IsDBCSLeadByte).
bool IsAnsiLeadByte(unsigned char byte);

// ANSI bytes decoded, for display and for the wide file calls: the conversion
// the system's A-calls make of a path (MultiByteToWideChar, CP_ACP).
std::wstring AnsiToWide(std::string_view bytes);

} // namespace savetool
