#pragma once

#include "FileCalls.h"
#include "InstallResult.h"
#include "Payload.h"
#include "Retry.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

struct InstallOptions {
    // Payloads are written in pieces of this size, straight from the loaded
    // module, so that progress can be shown and a long install can be followed.
    std::size_t chunkBytes = 8u << 20;
    // How long a rename or delete refused for another program's passing hold
    // is tried again.
    DWORD transientHoldMs = platform::TransientHoldMs;
    // Called after each piece with the bytes written so far and in all.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Called once the change holds for the game: every file it reads in its
    // final place, whole and on the disk, as a power cut would leave it. The
    // run's own clean-up follows; whatever happens to it, the change stays.
    std::function<void()> succeeded;
    // Called with one line for each step of the run, for a log.
    std::function<void(const std::wstring& line)> log;
    // The game's version texts the patch is for; unset: those the module
    // carries (none carried: any release). Empty: any release.
    std::optional<std::vector<std::string>> acceptedVersions;
    // The version of this patch; unset: the one in the module's title.
    std::optional<std::wstring> patchVersion;
    // Installs over a newer patch (the player said yes).
    bool allowOlder = false;
};

// The version of the patch `module` carries, as its build derived it; empty
// when it carries none.
std::wstring PatchVersionOf(HMODULE module);

// Checks that `gameFolder` (ending in a backslash) holds the game, by its
// executable and its version file, then installs the readme, the patch archive
// and the version text from `module`'s resources, once they have proved intact.
// All or nothing, also when the process dies or the power fails at any instant
// (FolderTransaction), once an earlier run that died has been put right
// (RecoverInterruptedInstall; InstallRun does both). While it runs, no other
// copy can install into the folder.
InstallResult InstallPatch(const std::wstring& gameFolder, HMODULE module,
                           platform::FileCalls& calls = platform::FileCalls::System(),
                           const InstallOptions& options = {});

// Puts the game folder back as it was before the first installation: every
// file the installations replaced comes back from the backup folder, every
// file they added goes, and so does the backup folder. One transaction like an
// installation's.
// NothingToRestore when the folder holds no backup.
InstallResult RestoreFormerFiles(const std::wstring& gameFolder,
                                 platform::FileCalls& calls = platform::FileCalls::System(),
                                 const InstallOptions& options = {});

// Finds what an installation that died half-way left in `gameFolder` and puts it
// right: the folder as before that run, or the run completed if it had
// committed. Safe to interrupt and to run again.
InstallResult RecoverInterruptedInstall(const std::wstring& gameFolder,
                                        platform::FileCalls& calls = platform::FileCalls::System(),
                                        const InstallOptions& options = {});

} // namespace ombrix
