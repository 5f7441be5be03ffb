#pragma once

#include "ConfigText.h"
#include "FileCalls.h"

#include <functional>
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

// Rewrites an existing file with what `rewrite` makes of its current bytes and
// hands, piece by piece, to its sink.
//
// The file is first opened for reading as any reader would (EFOpenError when it
// is gone or held open for writing), then held for this tool alone while it is
// read, rewritten and flushed (EFCreateError when it is held open elsewhere,
// read-only, hidden, a system file or access is denied). The new text is built
// from the bytes read under that hold, so nothing another program wrote in
// between is overwritten unseen. The file itself is rewritten, not replaced: it
// keeps its name, attributes, access rights and links. When a write step fails,
// the former bytes are written back before EWriteError is raised.
using Rewrite = std::function<void(std::string_view current, const TextSink& put)>;
void RewriteFile(FileCalls& calls, const ByteString& path, const Rewrite& rewrite);

} // namespace savetool
