#pragma once

#include <cstdint>
#include <string>

namespace ombrix {

enum class InstallStatus {
    Installed,      // the three payload files are in place (or, for a recovery, nothing is left to do)
    NotGameFolder,  // a marker file is missing; nothing was written
    PayloadDamaged, // the payload differs from its recorded checksums; nothing was written
    WriteFailed,    // a payload file could not be written or put in place; the folder is as it was
    ReadOnly,       // a game file to be replaced is read-only; nothing was written
    Link,           // a game file to be replaced is a link to another place; nothing was written
    NotRestored,    // putting the folder back failed; see InstallResult
};

struct InstallResult {
    InstallStatus status = InstallStatus::Installed;
    // WriteFailed, ReadOnly, Link: the game file concerned. NotRestored: the file
    // that could not be put back or removed.
    std::wstring file;
    std::uint32_t error = 0; // the system's error code, taken from the call that failed
    // NotRestored: where the former content of `file` is kept, when it is kept
    // elsewhere; empty when `file` only could not be removed.
    std::wstring keptAt;
};

// The text of the box that tells the player why an installation, or the
// recovery of an interrupted one, did not succeed; `reason` is the system's
// text for the error code. Only for WriteFailed, ReadOnly, Link and NotRestored.
std::wstring FailureText(const InstallResult& result, const std::wstring& reason);

} // namespace ombrix
