#pragma once

// Taking the message boxes that a program under test shows: waiting for one,
// reading it, dismissing it, and making sure that none appeared.

#include "UiDriver.h"

#include <functional>
#include <optional>

namespace uidriver {

struct TakenMessageBox : MessageBoxInfo {
    bool closed = false; // the box went away after OK
};

// The message box that `program` shows within `timeoutMs` (only one that `owner`
// owns, if given), read and then dismissed with OK; empty if none appeared.
// `whileShown` runs after reading and before dismissing, for a look at the
// program while the box is up.
std::optional<TakenMessageBox> TakeMessageBox(const Process& program, DWORD timeoutMs,
                                              HWND owner = nullptr,
                                              const std::function<void()>& whileShown = {});

// Whether `program` has no message box (owned by `owner`, if given), shown or
// about to be, once the thread of `window` has settled (Process::Settle). False
// also when that thread, still running, does not settle: then nobody can tell.
bool ShowsNoMessageBox(const Process& program, HWND window, HWND owner = nullptr);

} // namespace uidriver
