#pragma once

#include "Handles.h"
#include "InstallRun.h"

#include <windows.h>

#include <cstdint>

namespace ombrix {

// A run on a thread of its own, so that the window keeps painting and
// answering while it writes; what the thread posts back to the window.
//   WM_RUN_PROGRESS   bytes written so far and in all, in units of
//                     2^RunProgressShift bytes (wParam, lParam)
//   WM_RUN_SUCCEEDED  an installation holds for the game; its clean-up runs on
//   WM_RUN_DONE       the outcome (lParam, a RunOutcome the window then owns)
constexpr UINT WM_RUN_PROGRESS = WM_APP + 1;
constexpr UINT WM_RUN_DONE = WM_APP + 2;
constexpr UINT WM_RUN_SUCCEEDED = WM_APP + 4;
constexpr int RunProgressShift = 16;

struct RunOutcome {
    RunKind kind = RunKind::Install;
    InstallResult result;
};

// How the thread posts to the window; a test build makes it fail.
using PostFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// Starts `run` on a thread of its own that reports to `window`; empty when the
// thread cannot start (the thread's last error says why). The messages of
// success and of the end are posted until the window takes them, so that a
// full queue never leaves the window waiting for good.
platform::unique_handle StartRunThread(HWND window, InstallRun run, bool allowOlder,
                                       PostFunction post);

} // namespace ombrix
