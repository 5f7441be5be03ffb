#include "RunLog.h"

#include "BoxTexts.h"
#include "Outcome.h"
#include "Text.h"

#include <cstring>

namespace ombrix {

RunLog::RunLog(const std::wstring& path) {
    if (!path.empty()) {
        file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
}

void RunLog::Line(const std::wstring& line) {
    if (!file_) {
        return;
    }
    const std::string bytes = platform::Utf8Of(line) + "\r\n";
    DWORD written = 0;
    WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void RunLog::Outcome(const InstallResult& result) {
    std::wstring line = L"outcome: ";
    const char* name = StatusName(result.status);
    line.append(name, name + std::strlen(name));
    line += L", exit code " + std::to_wstring(ExitCodeOf(result.status));
    if (!result.file.empty()) {
        line += L", " + result.file;
    }
    if (result.error != 0) {
        line += L": " + ReasonText(platform::SystemMessage(result.error), result.error);
    }
    if (!result.found.empty()) {
        line += L", found " + result.found + L", expected " + result.expected;
    }
    if (!result.leftover.empty()) {
        line += L", left: " + result.leftover;
    }
    Line(line);
}

} // namespace ombrix
