#pragma once

#include "FileCalls.h"

namespace ombrix {

// The installation's file calls are the platform's one seam.
using InstallFileCalls = platform::FileCalls;

} // namespace ombrix
