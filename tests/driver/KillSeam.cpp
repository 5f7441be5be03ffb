#include "KillSeam.h"

#include <shellapi.h>

#include <stdexcept>
#include <vector>

namespace killseam {

StepPause::StepPause(int pauseAt, const std::wstring& eventName, const std::wstring& stepFile)
    : pauseAt_(pauseAt), eventName_(eventName), stepFile_(stepFile) {}

void StepPause::Step(const char* name) {
    if (!armed || ++count_ != pauseAt_) {
        return;
    }
    HANDLE file = CreateFileW(stepFile_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, name, static_cast<DWORD>(strlen(name)), &written, nullptr);
        CloseHandle(file);
    }
    if (HANDLE paused = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName_.c_str())) {
        SetEvent(paused);
        CloseHandle(paused);
    }
    for (;;) {
        Sleep(INFINITE);
    }
}

std::wstring ArgumentOf(int index) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring argument = arguments != nullptr && index < count ? arguments[index] : L"";
    LocalFree(arguments);
    return argument;
}

std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"" + argument;
    for (auto it = argument.rbegin(); it != argument.rend() && *it == L'\\'; ++it) {
        quoted += L'\\';
    }
    return quoted + L"\"";
}

namespace {

std::string ReadSmallFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    char text[256];
    DWORD got = 0;
    ReadFile(file, text, sizeof text, &got, nullptr);
    CloseHandle(file);
    return std::string(text, got);
}

} // namespace

Stop RunAndKillAtStep(const std::wstring& exe, const std::wstring& arguments, int step,
                      DWORD timeoutMs) {
    static unsigned serial = 0;
    const std::wstring token =
        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    const std::wstring eventName = L"killseam-paused-" + token;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring stepFile = std::wstring(temp) + L"killseam-step-" + token + L".txt";

    HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    if (paused == nullptr) {
        throw std::runtime_error("cannot create the pause event");
    }
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments + L" " + std::to_wstring(step) +
                               L" " + eventName + L" " + Quoted(stepFile);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Wine under heavy load now and then fails to start a process with an
    // internal error: a few more tries, so that the campaign measures the
    // program under test and not the platform's hiccup.
    bool started = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &process) != FALSE;
        if (!started) {
            error = GetLastError();
            Sleep(500);
        }
    }
    if (!started) {
        CloseHandle(paused);
        throw std::runtime_error("cannot start the agent (error " + std::to_string(error) + ")");
    }
    CloseHandle(process.hThread);
    const HANDLE waited[] = {paused, process.hProcess};
    const DWORD which = WaitForMultipleObjects(2, waited, FALSE, timeoutMs);
    Stop stop;
    if (which == WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 0xDEAD);
        WaitForSingleObject(process.hProcess, 10000);
        stop.killed = true;
        stop.step = ReadSmallFile(stepFile);
    } else if (which == WAIT_OBJECT_0 + 1) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        stop.exitCode = code;
    } else {
        TerminateProcess(process.hProcess, 0xDEAD);
        WaitForSingleObject(process.hProcess, 10000);
    }
    DeleteFileW(stepFile.c_str());
    CloseHandle(process.hProcess);
    CloseHandle(paused);
    return stop;
}

} // namespace killseam
