#pragma once

#include "InstallResult.h"

#include <windows.h>

#include "Handles.h"

#include <string>

namespace ombrix {

// The log of a run without a window (/LOG=path): UTF-8 lines, written as they
// come, so that a run that dies leaves the lines so far. Without a path it
// writes nothing.
class RunLog {
public:
    explicit RunLog(const std::wstring& path);
    void Line(const std::wstring& line);
    // The outcome and the exit code it gives.
    void Outcome(const InstallResult& result);

private:
    platform::unique_handle file_;
};

} // namespace ombrix
