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
    // A test that means to let the agent go on made the "-go" event before it
    // started the agent; without one the agent waits to be killed.
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (eventName_ + L"-go").c_str());
    if (HANDLE paused = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName_.c_str())) {
        SetEvent(paused);
        CloseHandle(paused);
    }
    if (go != nullptr) {
        WaitForSingleObject(go, INFINITE);
        CloseHandle(go);
        return;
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

namespace {

struct AgentNames {
    std::wstring eventName;
    std::wstring stepFile;
};

AgentNames FreshAgentNames() {
    static unsigned serial = 0;
    const std::wstring token =
        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    return {L"killseam-paused-" + token, std::wstring(temp) + L"killseam-step-" + token + L".txt"};
}

// The agent's process, started with the pause arguments; throws when it
// cannot be started.
PROCESS_INFORMATION StartAgent(const std::wstring& exe, const std::wstring& arguments, int step,
                               const AgentNames& names) {
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments + L" " + std::to_wstring(step) +
                               L" " + names.eventName + L" " + Quoted(names.stepFile);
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
        throw std::runtime_error("cannot start the agent (error " + std::to_string(error) + ")");
    }
    CloseHandle(process.hThread);
    return process;
}

} // namespace

PausedAgent::PausedAgent(const std::wstring& exe, const std::wstring& arguments, int step,
                         DWORD timeoutMs) {
    const AgentNames names = FreshAgentNames();
    pausedEvent_ = CreateEventW(nullptr, TRUE, FALSE, names.eventName.c_str());
    goEvent_ = CreateEventW(nullptr, TRUE, FALSE, (names.eventName + L"-go").c_str());
    if (pausedEvent_ == nullptr || goEvent_ == nullptr) {
        throw std::runtime_error("cannot create the pause events");
    }
    process_ = StartAgent(exe, arguments, step, names).hProcess;
    const HANDLE waited[] = {pausedEvent_, process_};
    paused_ = WaitForMultipleObjects(2, waited, FALSE, timeoutMs) == WAIT_OBJECT_0;
    if (paused_) {
        step_ = ReadSmallFile(names.stepFile);
    }
    DeleteFileW(names.stepFile.c_str());
}

PausedAgent::~PausedAgent() {
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 0xDEAD);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
    CloseHandle(pausedEvent_);
    CloseHandle(goEvent_);
}

std::optional<DWORD> PausedAgent::Finish(DWORD timeoutMs) {
    SetEvent(goEvent_);
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

Stop RunAndKillAtStep(const std::wstring& exe, const std::wstring& arguments, int step,
                      DWORD timeoutMs) {
    const AgentNames names = FreshAgentNames();
    const std::wstring& stepFile = names.stepFile;
    HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, names.eventName.c_str());
    if (paused == nullptr) {
        throw std::runtime_error("cannot create the pause event");
    }
    PROCESS_INFORMATION process{};
    try {
        process = StartAgent(exe, arguments, step, names);
    } catch (...) {
        CloseHandle(paused);
        throw;
    }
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
