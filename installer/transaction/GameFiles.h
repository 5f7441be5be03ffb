#pragma once

// The names the installer knows in the game folder: the game's own files it
// probes, the files it installs, and its own journal and folders. In one place,
// so that what a run may touch and what a log may never be named are the same
// list.

#include <cstddef>

namespace ombrix {

// The game's executable and its version file: both present make the folder the
// game's. The version file is also replaced by the patch's.
extern const wchar_t GameExecutableName[];
extern const wchar_t VersionFileName[];

// The payload files, in the order they are listed: readme, archive, version text.
constexpr std::size_t PayloadCount = 3;
extern const wchar_t ReadmeName[];
extern const wchar_t ArchiveName[];

// The journal, which is also the folder's lock, and the run's own folder: fixed,
// so that a run that died is found again by the next one.
extern const wchar_t JournalName[];
extern const wchar_t RunFolderName[];

// The folder that keeps every file the first installation replaced, and its
// manifest inside it.
extern const wchar_t BackupFolderName[];
extern const wchar_t ManifestName[];

} // namespace ombrix
