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

// Every byte of the file. Others may read it meanwhile but not write it. Only a
// regular file on disk is read: a name the system maps to a device (COM1, NUL)
// or a pipe is refused before it can block. Throws EFOpenError when it cannot be
// opened or read.
ByteString ReadFileBytes(FileCalls& calls, const ByteString& path);

// Where a rewrite of `path` puts the new text until it takes the file's place: a
// fixed name beside it, so that what a killed run left is found again.
ByteString PendingPathOf(const ByteString& path);

// Puts right what a rewrite that died half-way left: an unfinished new text is
// removed; a new text that was complete but had not yet taken the file's place
// while the file itself is gone (the replace was cut off) becomes the file.
void FinishInterruptedRewrite(FileCalls& calls, const ByteString& path);

// Rewrites an existing file with what `rewrite` makes of its current bytes and
// hands, piece by piece, to its sink.
//
// The file is first opened for reading as any reader would (EFOpenError when it
// is gone, held open for writing or not a file on disk), then held for this tool
// alone while it is read (EFCreateError when it is held open elsewhere,
// read-only, hidden, a system file or access is denied). The new text, built
// from the bytes read under that hold, is written and flushed to the pending
// file beside it, which then takes the file's place in one step with the file's
// attributes. So at every instant, a power cut included, the file holds either
// its former bytes or the new ones, whole. Any failure removes the pending file
// (EWriteError when the text could not be written whole, EFCreateError when the
// pending file could not be made or put in place) and leaves the file as it was.
using Rewrite = std::function<void(std::string_view current, const TextSink& put)>;
void RewriteFile(FileCalls& calls, const ByteString& path, const Rewrite& rewrite);

} // namespace savetool
