#pragma once

#include "InstallFileCalls.h"
#include "InstallResult.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ombrix {

struct InstallOptions {
    // Payloads are written in pieces of this size, straight from the loaded
    // module, so that progress can be shown and a long install can be followed.
    std::size_t chunkBytes = 8u << 20;
    // Antivirus programs and search indexers open a freshly written file for a
    // moment: a rename or delete refused for sharing or access is tried again
    // for this long before it counts as failed.
    DWORD transientHoldMs = 2000;
    // Called after each piece with the bytes written so far and in all.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// Writes the bytes of the "DATA" resource `id` of `module`, straight from where
// they lie in the loaded module, into a new file held exclusively, then flushes
// and closes it. An existing file is left alone. False when the resource or the
// file fails; `error` then holds the system's error code of the failed call.
bool WriteResourceToFile(HMODULE module, WORD id, const std::wstring& path, DWORD& error,
                         InstallFileCalls& calls = InstallFileCalls::System(),
                         const InstallOptions& options = {});

// Whether each "DATA" payload of `module` has the size and CRC-32 that the
// build recorded in its "PAYLOAD_CHECK" resource.
bool PayloadIntact(HMODULE module);

// Checks that `gameFolder` (ending in a backslash) holds the game, by its
// executable and its version file, then installs the readme, the patch archive
// and the version text from `module`'s resources, once they have proved intact.
//
// All or nothing, also when the process dies at any instant: a journal in the
// game folder, written first and removed last, records which game files existed.
// Every payload is written and flushed under a new name beside its target; only
// then does each take its target's place in one rename, the former file kept
// under a second name (a hard link, so that the game's own files are never
// missing), and a rename of the journal commits the whole. Any failure, and
// RecoverInterruptedInstall after a crash, puts every file back as it was
// before the run; after the commit, recovery completes the run instead.
InstallResult InstallPatch(const std::wstring& gameFolder, HMODULE module,
                           InstallFileCalls& calls = InstallFileCalls::System(),
                           const InstallOptions& options = {});

// Finds what an installation that died half-way left in `gameFolder` and puts it
// right: the folder as before that run, or the run completed if it had
// committed. Safe to interrupt and to run again. Installed when nothing is left
// to do; NotRestored when a step failed, which a later run tries again.
InstallResult RecoverInterruptedInstall(const std::wstring& gameFolder,
                                        InstallFileCalls& calls = InstallFileCalls::System(),
                                        const InstallOptions& options = {});

} // namespace ombrix
