#pragma once

// Text in the forms the programs meet: UTF-8 (the installer's journal, manifest
// and log), the system's code pages (Tavrel's byte strings, the version texts of
// the game), and the system's own message for an error code.

#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

// UTF-8 of wide text (UTF-16 where wchar_t has 16 bits), and back. A text that
// does not convert (an unpaired surrogate kept as it is; bytes that are not
// UTF-8) gives "" from WideOfUtf8. Plain C++, so that the formats built on them
// are tested on the host.
std::string Utf8Of(std::wstring_view text);
std::wstring WideOfUtf8(std::string_view text);

// A text on one line of a log, in double quotes: backslashes, quotes, line
// ends, tabs and other control characters written as escapes (\\, \", \r,
// \n, \t, \xNN), everything else as it is.
std::wstring OnOneLine(std::wstring_view text);

// The lines of a text, each without its line end (LF or CR LF); a last line
// without one counts, an empty text has none.
std::vector<std::string_view> LinesOf(std::string_view text);

#ifdef _WIN32
// Bytes of `codePage` decoded (MultiByteToWideChar); with `strict`, bytes that
// are not valid in it give "" instead of replacement characters.
std::wstring WideOfCodePage(std::string_view bytes, UINT codePage, bool strict = false);
// The system's ANSI code page decoded, as the A-calls decode a path
// (MultiByteToWideChar, CP_ACP).
inline std::wstring WideOfAnsi(std::string_view bytes) {
    return WideOfCodePage(bytes, CP_ACP);
}
// The system's text for an error code, without its line end; empty when the
// system has none.
std::wstring SystemMessage(DWORD error);
#endif

} // namespace platform
