#pragma once

#include <string>
#include <string_view>

namespace savetool {

// The tool's byte strings (the descriptor's lines, the paths made of them) are
// text in the system's ANSI code page, as the programs it sits beside read them;
// platform::WideOfAnsi decodes them for display and for the wide file calls.

// The code page's lead-byte test (IsDBCSLeadByte).
bool IsAnsiLeadByte(unsigned char byte);

} // namespace savetool
