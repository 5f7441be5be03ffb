#pragma once

#include "InstallFileCalls.h"

#include <windows.h>

#include <string>

namespace ombrix {

enum class InstallStatus {
    Installed,      // the three payload files are in place
    NotGameFolder,  // a marker file is missing; nothing was written
    PayloadDamaged, // the payload differs from its recorded checksums; nothing was written
    WriteFailed,    // a payload file could not be written; the folder is as it was
};

struct InstallResult {
    InstallStatus status;
    std::wstring failedFile; // with WriteFailed: the game file that could not be written
    DWORD error = 0;         // with WriteFailed: the system's error code
};

// Writes the bytes of the "DATA" resource `id` of `module`, straight from where
// they lie in the loaded module, with one write into a new file held
// exclusively, then closed. An existing file is left alone (ERROR_FILE_EXISTS). False when the
// resource or the file fails; the system's error code is then the thread's last error.
bool WriteResourceToFile(HMODULE module, WORD id, const std::wstring& path,
                         InstallFileCalls& calls = InstallFileCalls::System());

// Whether each "DATA" payload of `module` has the size and CRC-32 that the
// build recorded in its "PAYLOAD_CHECK" resource.
bool PayloadIntact(HMODULE module);

// Checks that `gameFolder` (ending in a backslash) holds the game, by its
// executable and its version file, then installs the readme, the patch archive
// and the version text from `module`'s resources, once they have proved intact. All or nothing:
// each payload goes into a new file first (under its own name where the game folder has no such
// file yet), and only when all three are complete do they take the place of the game folder's
// files, whose former versions are kept until the end; any failure puts everything back as it was.
InstallResult InstallPatch(const std::wstring& gameFolder, HMODULE module,
                           InstallFileCalls& calls = InstallFileCalls::System());

} // namespace ombrix
