/*
 * Writes the text log of a run and feeds it from the run's file calls. LoggedFileCalls lets each
 * call happen first, then words its result and hands it to RunLog::Line, which adds the time and
 * writes at once. It holds the RunLog by reference, so the log must outlive it.
 */
#include "RunLog.h"

#include "BoxTexts.h"
#include "Outcome.h"
#include "Text.h"

#include <cstdio>
#include <cstring>

namespace ombrix {
namespace {

std::wstring Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t text[32];
    std::swprintf(text, sizeof text / sizeof text[0], L"%04u-%02u-%02u %02u:%02u:%02u.%03u",
                  now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                  now.wMilliseconds);
    return text;
}

} // namespace

// CREATE_ALWAYS empties an existing file, so the path has to pass LogRefusal before it comes here.
// Others may read the log during the run.
RunLog::RunLog(const std::wstring& path) {
    if (path.empty()) {
        return;
    }
    file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
        // A failed creation must never leave 0 here, since callers take 0 for success.
        createError_ = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_GEN_FAILURE;
    }
}

void RunLog::Line(const std::wstring& line) {
    if (!file_) {
        return;
    }
    const std::string bytes = platform::Utf8Of(Now() + L" " + line) + "\r\n";
    DWORD written = 0;
    // The result is ignored: a log that cannot be written does not stop the run.
    WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void RunLog::Outcome(const InstallResult& result, int exitCode) {
    std::wstring line = L"outcome: ";
    const char* name = StatusName(result.status);
    line.append(name, name + std::strlen(name));
    line += L", exit code " + std::to_wstring(exitCode);
    if (!result.file.empty()) {
        line += L", " + result.file;
    }
    if (result.error != 0) {
        line += L": " + ReasonText(platform::SystemMessage(result.error), result.error);
    }
    // A line break inside either text would split the entry, hence OnOneLine.
    if (!result.found.empty()) {
        line += L", found " + platform::OnOneLine(result.found) + L", expected " +
                platform::OnOneLine(result.expected);
    }
    if (!result.leftover.empty()) {
        line += L", left: " + result.leftover;
    }
    Line(line);
}

std::wstring LoggedFileCalls::Name(const wchar_t* path) const {
    std::wstring name = path != nullptr ? path : L"";
    // With the folder C:\Game\, c:\game\ver becomes ver and the folder itself becomes a dot; a
    // path outside it stays whole.
    if (name.size() >= folder_.size() &&
        CompareStringOrdinal(name.c_str(), static_cast<int>(folder_.size()), folder_.c_str(),
                             static_cast<int>(folder_.size()), TRUE) == CSTR_EQUAL) {
        name.erase(0, folder_.size());
    }
    return name.empty() ? L"." : name;
}

BOOL LoggedFileCalls::Around(const platform::FileCall& call, const std::function<BOOL()>& make) {
    const BOOL made = make();
    if (platform::IsProbe(call.step)) {
        return made;
    }
    // Taken before anything else, because the calls that build and write the line can change the
    // last error.
    const DWORD error = made ? ERROR_SUCCESS : GetLastError();
    const char* step = platform::StepName(call);
    std::wstring line = L"file: ";
    line.append(step, step + std::strlen(step));
    if (call.path != nullptr) {
        // A call that carries only a handle gets the name noted when that handle was opened.
        line += L" " + Name(call.path);
    } else if (const auto file = opened_.find(call.file); file != opened_.end()) {
        line += L" " + file->second;
    }
    if (call.other != nullptr) {
        line += L" -> " + Name(call.other);
    }
    if (call.step == platform::FileStep::Write) {
        line += L" (" + std::to_wstring(made && call.done != nullptr ? *call.done : 0) + L" of " +
                std::to_wstring(call.size) + L" bytes)";
    }
    line += made ? L": ok" : L": " + ReasonText(platform::SystemMessage(error), error);
    log_.Line(line);
    // `opened` holds a handle only after a successful open. Closing forgets the name, since
    // Windows reuses handle values, but only after the line above has used it.
    if (call.step == platform::FileStep::Open && made) {
        opened_[*call.opened] = Name(call.path);
    } else if (call.step == platform::FileStep::Close) {
        opened_.erase(call.file);
    }
    // Gives the caller the file call's own error, not one left by the logging.
    SetLastError(error);
    return made;
}

} // namespace ombrix
