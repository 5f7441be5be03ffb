#pragma once

#include <string>

namespace ombrix {

// Why a run's log may not be written where /LOG= says (a path as the command
// line gave it, relative to the current folder), or empty when it may: a log
// that names a file or folder the installation or the restore reads, writes or
// keeps in `gameFolder` (its own files, the game's markers, the journal, the
// run's and the backup folder and anything in them, the installer itself,
// under any spelling of the name, or another name for one of those files)
// would overwrite what the run depends on. A name Windows would take for a
// stream or a device is refused as well. The text is the name concerned.
std::wstring LogRefusal(const std::wstring& gameFolder, const std::wstring& logPath,
                        const std::wstring& programPath);

} // namespace ombrix
