#pragma once

#include "ConfigText.h"
#include "FileCalls.h"
#include "Retry.h"

namespace savetool {

// All of the tool's work on files: the descriptor beside the executable, which
// save location the game configuration file puts in force, and rewriting its one
// data-path line. Errors are EFOpenError, EFCreateError and EWriteError, and
// where the rewrite refuses to go on, ELinkError (one of its own names beside the
// file is a link) and EInUseError (another copy is rewriting the same file).
class SaveLocationFiles {
public:
    SaveLocationFiles() : SaveLocationFiles(platform::FileCalls::System()) {}
    // Tests hand in calls that fail at a chosen step, and may shorten the time a
    // step refused for a passing hold is tried again.
    explicit SaveLocationFiles(platform::FileCalls& calls, DWORD holdMs = platform::TransientHoldMs)
        : calls(calls), holdMs(holdMs) {}

    // True when the descriptor exists with at least four lines and the game
    // configuration file it names exists.
    bool LoadDescriptor(const ByteString& exePath);
    ByteString DocumentsCaption() const { return documentsCaption; }
    SaveLocation LoadConfiguration();
    bool CanApply() const { return configLoaded; }
    // Reads the configuration file afresh and writes it back with the first
    // data-path line added, replaced or removed for `choice`.
    void Apply(SaveLocation choice);

private:
    platform::FileCalls& calls;
    DWORD holdMs;
    ByteString descriptorPath;
    ByteString configPath;
    ByteString documentsCaption;
    ByteString dataPathLine;
    bool configLoaded = false;
};

} // namespace savetool
