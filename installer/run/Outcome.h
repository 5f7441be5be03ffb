#pragma once

// What a run's outcome means: to the player, the boxes that say it, in order;
// to a script, the exit code; to a log, the status's name. The one place that
// maps an outcome to its words, for the window and the runs without one alike.
// Plain C++, tested on the host.

#include "InstallResult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ombrix {

// A script's exit codes.
enum ExitCode : int {
    ExitDone = 0,
    ExitNotForThisFolder = 2, // not the game's folder, or a release the patch is not for
    ExitFailedUnchanged = 3,
    ExitFailedNotRestored = 4, // the next start puts the folder right
    ExitAnotherCopy = 5,
    ExitNothingToRestore = 6,
    // The folder holds a journal or manifest that names places the installer
    // never uses: kept, nothing changed.
    ExitUntrusted = 7,
    ExitUnknownArgument = 64,
};

// A script's exit code for a result (Installed: 0), and the status's name for a log.
int ExitCodeOf(InstallStatus status);
const char* StatusName(InstallStatus status);

// Whether a run that ended so left nothing of a run behind in the game
// folder, so that the next one need not look (a run that failed was undone;
// one that could not begin found nothing of its own).
bool LeavesFolderRight(InstallStatus status);

// Which run an outcome is of: an installation, a restore of the former files,
// or the recovery of an interrupted run at the program's start.
enum class RunKind { Install, Restore, StartRecovery };

// One message box: its text, caption and icon; one that asks has the buttons
// yes and no, no being the default.
struct Box {
    enum class Icon { Information, Warning, Error, Question };
    std::wstring text;
    std::wstring caption;
    Icon icon = Icon::Information;
    bool asks = false;

    bool operator==(const Box& other) const {
        return text == other.text && caption == other.caption && icon == other.icon &&
               asks == other.asks;
    }
};

// The question before a restore.
Box RestoreQuestionBox();

// The boxes that tell the player an outcome, in the order they are shown (none
// for a recovery that found nothing to do). For a completed installation the
// first is the completion box, which the window shows as soon as the
// installation holds for the game. `reasonOf` gives the system's words for an
// error code (as ReasonText words them).
std::vector<Box> BoxesOf(RunKind kind, const InstallResult& result,
                         const std::function<std::wstring(std::uint32_t)>& reasonOf);

} // namespace ombrix
