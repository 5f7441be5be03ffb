#pragma once

#include "Outcome.h"

#include <windows.h>

#include <vector>

namespace ombrix {

// Shows one box owned by `owner` (none: the program's own); gives the button
// pressed (IDOK, IDYES, IDNO).
int ShowBox(HWND owner, const Box& box);
// Shows each box in turn.
void ShowBoxes(HWND owner, const std::vector<Box>& boxes);

} // namespace ombrix
