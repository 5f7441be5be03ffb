#pragma once

#include "FileCalls.h"
#include "PathRules.h"

#include <string>
#include <string_view>

namespace savetool {

// The system's ANSI code page lead-byte test (IsDBCSLeadByte).
bool IsAnsiLeadByte(unsigned char byte);

// ANSI bytes decoded for display.
std::wstring AnsiToWide(std::string_view bytes);

// A directory search for the path finds an entry that is not a folder.
bool FileExists(const ByteString& path);

// Every byte of the file. Others may read it meanwhile but not write it.
// Throws EFOpenError when it cannot be opened or read.
ByteString ReadFileBytes(FileCalls& calls, const ByteString& path);

// Replaces the file's content with `text`, holding the file for itself alone.
// The file itself is rewritten, not replaced, so it keeps its name, attributes,
// access rights and links; when any step fails, its former bytes are written back
// before the error is raised. Throws EFCreateError when the file cannot be opened
// for writing (held open elsewhere, read-only, hidden, system, access denied) and
// EWriteError when fewer bytes could be written than `text` holds.
void RewriteFile(FileCalls& calls, const ByteString& path, std::string_view text);

} // namespace savetool
