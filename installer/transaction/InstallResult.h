#pragma once

#include "VersionText.h"

#include <cstdint>
#include <string>

namespace ombrix {

enum class InstallStatus {
    Installed,         // the three payload files are in place (or, for a recovery, nothing is left to do)
    NotGameFolder,     // a marker file is missing (`file`); nothing was written
    PayloadDamaged,    // the payload differs from its recorded checksums; nothing was written
    WriteFailed,       // a payload file could not be written or put in place; the folder is as it was
    ReadOnly,          // a game file to be replaced is read-only; nothing was written
    Link,              // a game file, or a file or folder of the installer's own, is a link to another place; nothing was changed through it
    NotRestored,       // putting the folder back failed; see InstallResult
    AnotherCopy,       // another copy of the installer holds the game folder; nothing was changed
    NoRights,          // the user may not create files in the game folder; nothing was written
    JournalUnreadable, // an earlier run's journal cannot be read; the folder is left as it is
    JournalForeign,    // an earlier run's journal is of another format; the folder is left as it is
    NothingToRestore,  // a restore found no backup of an installation; nothing was changed
    BackupUnreadable,  // the backup folder or its manifest is not as an installation left it; nothing was changed
    WrongRelease,      // the game's version text is not one the patch is for; nothing was changed
    NewerPatch,        // the folder holds a newer patch, and going back was not confirmed; nothing was changed
    Untrusted,         // a journal or the backup's manifest names places the installer never uses; kept, nothing was changed
};

struct InstallResult {
    InstallStatus status = InstallStatus::Installed;
    // WriteFailed, ReadOnly, Link: the file or folder concerned. NotRestored:
    // the file that could not be put back or removed. Journal*: the journal.
    // Untrusted: the journal or manifest.
    std::wstring file;
    std::uint32_t error = 0; // the system's error code, taken from the call that failed
    // NotRestored: where the former content of `file` is kept, when it is kept
    // elsewhere; empty when `file` only could not be removed.
    std::wstring keptAt;
    // Installed: a file of the run's own that could not be removed afterwards
    // (the next start removes it), and why; empty when none is left.
    std::wstring leftover;
    std::uint32_t leftoverError = 0;
    // WrongRelease: the version text found, and those the patch is for (one per
    // paragraph). NewerPatch: the installed patch's version, and this one's.
    std::wstring found;
    std::wstring expected;
    // WrongRelease: whether the game is older or newer than every release the
    // patch is for, as far as their version texts tell.
    ReleaseAge age = ReleaseAge::Unknown;
};

// A result that is not Installed.
inline InstallResult Failed(InstallStatus status, const std::wstring& file, std::uint32_t error,
                            const std::wstring& keptAt = {}) {
    InstallResult result;
    result.status = status;
    result.file = file;
    result.error = error;
    result.keptAt = keptAt;
    return result;
}

} // namespace ombrix
