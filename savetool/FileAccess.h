#pragma once

#include "ConfigText.h"
#include "FileCalls.h"
#include "Handles.h"

#include <string>

namespace savetool {

using platform::unique_find;
using platform::unique_handle;

// The path a byte path names for the wide file calls: what the system's A-calls
// would open for it, up to its first zero byte. Every file call of the tool goes
// through this one conversion; messages show the byte path itself.
std::wstring WidePathOf(const ByteString& path);

// Whether the system maps the path to a device: reserved names (CON, NUL, COM1,
// LPT1, also with an extension) in any folder, where an open may block for good.
bool NamesADevice(const std::wstring& path);

// A directory search for the path finds an entry that is not a folder: the
// tool's own rule for whether the descriptor and the configuration file are
// there, which platform::Exists (a name of any kind, a folder too) does not
// give; a pattern character in the descriptor's line matches as a search
// matches it.
bool FileExists(const ByteString& path);

// Opened for reading as any reader would: others may read meanwhile, not write.
// Only a regular file on disk is opened: a device name or a pipe is refused
// before it can block. Throws EFOpenError naming `path` when it cannot be opened,
// with the step that failed ("open", "device name", "not a file on disk").
unique_handle OpenForReading(platform::FileCalls& calls, const ByteString& path);

// Appends what remains of the file from its current position; false when a
// read fails.
bool ReadToEnd(platform::FileCalls& calls, HANDLE file, ByteString& bytes);

// Every byte of the file, opened as OpenForReading does. Throws EFOpenError when
// it cannot be opened or read (step "read").
ByteString ReadFileBytes(platform::FileCalls& calls, const ByteString& path);

} // namespace savetool
