#pragma once

#include <windows.h>

#include <algorithm>

namespace platform {

// Antivirus programs, search indexers and backup tools open a freshly written or
// renamed file for a moment. A step refused for such a hold is tried again for
// this long before it counts as failed.
constexpr DWORD TransientHoldMs = 2000;

// The errors such a hold gives: a sharing violation; access denied, which
// Windows gives for a file whose deletion is still pending; and the replace's
// "the replaced file could not be removed", which leaves both files as they were.
inline bool IsTransientHold(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Runs `step` (returning nonzero on success, the thread's last error set on
// failure) until it succeeds, fails for another reason than `transient` says is
// a passing hold, or `holdMs` have passed. Gives 0 or the error of the last try.
template <class Step, class Transient>
DWORD RetriedWhileHeld(DWORD holdMs, const Step& step, const Transient& transient) {
    DWORD waited = 0;
    DWORD pause = 10;
    for (;;) {
        if (step()) {
            return ERROR_SUCCESS;
        }
        DWORD error = GetLastError();
        if (error == ERROR_SUCCESS) {
            error = ERROR_GEN_FAILURE;
        }
        if (!transient(error) || waited >= holdMs) {
            SetLastError(error);
            return error;
        }
        Sleep(pause);
        waited += pause;
        pause = std::min<DWORD>(pause * 2, 200);
    }
}

template <class Step> DWORD RetriedWhileHeld(DWORD holdMs, const Step& step) {
    return RetriedWhileHeld(holdMs, step, IsTransientHold);
}

} // namespace platform
