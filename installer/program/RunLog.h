#pragma once

#include "FileCalls.h"
#include "Handles.h"
#include "InstallResult.h"

#include <windows.h>

#include <map>
#include <string>

namespace ombrix {

// The log of a run without a window (/LOG=path): UTF-8 lines, each with the
// local time, written as they come, so that a run that dies leaves the lines
// so far. Without a path it writes nothing.
class RunLog {
public:
    explicit RunLog(const std::wstring& path);
    // Why the log asked for could not be created (0 when it was, or none was).
    DWORD CreateError() const { return createError_; }
    // Whether lines go anywhere: a file was asked for and created.
    bool Writes() const { return static_cast<bool>(file_); }
    void Line(const std::wstring& line);
    // The outcome and the exit code the run ends with.
    void Outcome(const InstallResult& result, int exitCode);

private:
    platform::unique_handle file_;
    DWORD createError_ = ERROR_SUCCESS;
};

// The file calls of a run, each step that changes the disk written to `log`
// with its outcome, names relative to the game folder.
class LoggedFileCalls : public platform::HookedFileCalls {
public:
    LoggedFileCalls(RunLog& log, std::wstring gameFolder) : log_(log), folder_(std::move(gameFolder)) {}

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override;

private:
    std::wstring Name(const wchar_t* path) const;

    RunLog& log_;
    std::wstring folder_;
    std::map<HANDLE, std::wstring> opened_; // what each handle is, for its writes
};

} // namespace ombrix
