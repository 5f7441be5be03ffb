#pragma once

#include "CommandLine.h"

// The ways the program runs besides its window, each giving the exit code.

namespace ombrix {

// Puts right what a run that died left beside the executable, before the
// player sees anything, and says so when it cannot.
struct StartRecovery {
    bool proceed;     // false while another copy is at work there: this one ends
    bool folderRight; // nothing of an earlier run is left
};
StartRecovery RecoverAtStart();

// For scripts (/S): installs, or restores (/restore), with no window, box or
// Notepad; a log (/LOG=path) gets one line per step and the outcome.
int RunSilently(const Arguments& arguments);

// The restore asked for on the command line without /S: the recovery at start,
// a confirmation box, the restore, the boxes of its outcome.
int RestoreWithBoxes(const Arguments& arguments);

// The box for an argument that is not known.
int RefuseUnknownArgument(const Arguments& arguments);

} // namespace ombrix
