#include "InstallRun.h"

#include <new>

namespace ombrix {

InstallRun::InstallRun(RunKind kind, std::wstring gameFolder, platform::FileCalls& calls,
                       HMODULE module)
    : kind_(kind), gameFolder_(std::move(gameFolder)), calls_(calls), module_(module) {}

InstallResult InstallRun::Attempt(const InstallOptions& options) const {
    if (recover_ || kind_ == RunKind::StartRecovery) {
        // Where the file system keeps no hard links, a run cut off inside its
        // swap leaves "ver" renamed aside: the game's files are looked at only
        // once that is put right.
        InstallResult recovered = RecoverInterruptedInstall(gameFolder_, calls_, options);
        if (recovered.status != InstallStatus::Installed || kind_ == RunKind::StartRecovery) {
            return recovered;
        }
    }
    return kind_ == RunKind::Restore ? RestoreFormerFiles(gameFolder_, calls_, options)
                                     : InstallPatch(gameFolder_, module_, calls_, options);
}

InstallResult InstallRun::Run(const InstallOptions& options) const {
    DWORD unexpected = ERROR_SUCCESS;
    try {
        return Attempt(options);
    } catch (const std::bad_alloc&) {
        unexpected = ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        unexpected = ERROR_GEN_FAILURE;
    }
    // Whatever the cut-off run left is put back, as the next start would.
    InstallResult recovered = RecoverInterruptedInstall(gameFolder_, calls_, options);
    if (recovered.status == InstallStatus::Installed) {
        recovered = Failed(InstallStatus::WriteFailed, gameFolder_, unexpected);
    }
    return recovered;
}

} // namespace ombrix
