#pragma once

#include "FileCalls.h"
#include "Installation.h"
#include "Outcome.h"

#include <windows.h>

#include <string>

namespace ombrix {

// One run in the game folder, for the window and the runs without a window
// alike: what an earlier run left is put right first, once, then the
// installation or the restore (or, for StartRecovery, nothing more), and its
// outcome. Nothing is thrown out of it: a failure of the run's own (no memory)
// ends as a result, with the folder put right.
class InstallRun {
public:
    InstallRun(RunKind kind, std::wstring gameFolder,
               platform::FileCalls& calls = platform::FileCalls::System(),
               HMODULE module = GetModuleHandleW(nullptr));

    // The program's start put the folder right just before: not again.
    InstallRun& AfterStartRecovery() {
        recover_ = false;
        return *this;
    }

    InstallResult Run(const InstallOptions& options = {}) const;

    RunKind Kind() const { return kind_; }
    const std::wstring& GameFolder() const { return gameFolder_; }

private:
    InstallResult Attempt(const InstallOptions& options) const;

    RunKind kind_;
    std::wstring gameFolder_;
    platform::FileCalls& calls_;
    HMODULE module_;
    bool recover_ = true;
};

} // namespace ombrix
