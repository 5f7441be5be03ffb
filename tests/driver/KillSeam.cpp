/*
 * Stops an agent process at a numbered step of its work, so that a test can kill it there or let
 * it go on, and logs the file calls the agent made. In the agent, PausingCalls puts a step before
 * each call that is not a probe and a log line after it. Test and agent meet through a named
 * event, an optional "-go" event and a step file, whose names the test side makes up and passes on
 * the command line. StepNames lists a run's steps, StepNumber turns a name into a number, and
 * RunAndKillAtStep or PausedAgent stops the agent at that number.
 */
#include "KillSeam.h"

#include "Text.h"

#include <shellapi.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace killseam {

StepPause::StepPause(int pauseAt, const std::wstring& eventName, const std::wstring& stepFile)
    : pauseAt_(pauseAt), eventName_(eventName), stepFile_(stepFile) {}

// Steps count only while armed, so work done before that does not shift the numbers. With
// ListSteps every counted step adds its name to the file and goes on; otherwise only the step
// whose number equals pauseAt_ stops.
void StepPause::Step(const char* name) {
    if (!armed) {
        return;
    }
    ++count_;
    if (pauseAt_ == ListSteps) {
        // Append access puts each write at the file's end without a seek, and OPEN_ALWAYS makes
        // the file at the first step and keeps it at later ones.
        HANDLE file = CreateFileW(stepFile_.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const std::string line = std::string(name) + "\n";
            DWORD written = 0;
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(file);
        }
        return;
    }
    if (count_ != pauseAt_) {
        return;
    }
    // The name must be in the file and the file closed before the paused event is set below,
    // because the test reads it as soon as that event wakes it.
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
    // The "-go" event was looked up first, so which way the agent waits is settled before the test
    // hears of the pause.
    if (HANDLE paused = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName_.c_str())) {
        SetEvent(paused);
        CloseHandle(paused);
    }
    if (go != nullptr) {
        // Once released, the agent returns and does the step it stopped before. The count has
        // reached pauseAt_ and only grows, so it does not stop again.
        WaitForSingleObject(go, INFINITE);
        CloseHandle(go);
        return;
    }
    for (;;) {
        Sleep(INFINITE);
    }
}

// Index 0 is the program itself. An index past the end gives an empty string, which HasOption and
// OptionValue take as the end of the arguments. The text is copied before LocalFree, since the
// array and its strings are one block.
std::wstring ArgumentOf(int index) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring argument = arguments != nullptr && index < count ? arguments[index] : L"";
    LocalFree(arguments);
    return argument;
}

namespace {

// A handle's value names it in the log until it is closed.
std::string HandleText(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE
               ? "-"
               : std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

const char* Outcome(BOOL ok) {
    return ok ? "ok" : "failed";
}

// The code under test reads the failed call's error after the seam returns:
// recording it must leave that error as it was.
struct KeepLastError {
    // Read when the object is made and put back when it goes. It has to be the first local of a
    // function: locals are destroyed in reverse order, so the error is restored after all other
    // cleanup.
    DWORD error = GetLastError();
    ~KeepLastError() { SetLastError(error); }
};

} // namespace

// With a path that cannot be opened, log_ holds INVALID_HANDLE_VALUE and Line returns at once: the
// agent runs on without a log.
OpLog::OpLog(const std::wstring& path) {
    if (!path.empty()) {
        log_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
}

OpLog::~OpLog() {
    if (log_ != INVALID_HANDLE_VALUE) {
        CloseHandle(log_);
    }
}

void OpLog::Line(const std::string& text) {
    if (log_ == INVALID_HANDLE_VALUE) {
        return;
    }
    // One unbuffered write a line: what the agent did is in the log even when
    // it is killed right after.
    const std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(log_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Moving by zero from the current place reports the file pointer without changing it. If the call
// fails, the position stays at the zero it started with.
ULONGLONG OpLog::Position(HANDLE file) {
    const KeepLastError kept;
    LARGE_INTEGER position{};
    SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT);
    return static_cast<ULONGLONG>(position.QuadPart);
}

namespace {

// Two lower-case digits a byte, high half first: the byte 0x4F becomes "4f".
std::string Hex(const void* bytes, DWORD size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2u);
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (DWORD i = 0; i < size; ++i) {
        hex += digits[at[i] >> 4];
        hex += digits[at[i] & 15];
    }
    return hex;
}

// The line's kind and fields before its outcome; empty for a call the model
// does not follow.
std::string Fields(const platform::FileCall& call, BOOL ok, ULONGLONG offset) {
    using platform::FileStep;
    const std::string path = call.path != nullptr ? platform::Utf8Of(call.path) : std::string();
    const std::string other = call.other != nullptr ? platform::Utf8Of(call.other) : std::string();
    switch (call.step) {
    case FileStep::Open:
        // Recording happens after the call, so the handle read through the pointer is the one the
        // call produced. Later write, flush and close lines carry the same value, which ties them
        // to this path.
        return "open\t" + HandleText(call.opened != nullptr ? *call.opened : INVALID_HANDLE_VALUE) +
               "\t" + std::to_string(call.disposition) + "\t" + std::to_string(call.flags) + "\t" +
               path;
    case FileStep::Write:
        // Only the bytes that the call reported as written are logged, and none for a failed
        // write. "Hi" written at offset 4 gives the offset 4 and the bytes 4869.
        return "write\t" + HandleText(call.file) + "\t" + std::to_string(offset) + "\t" +
               Hex(call.bytes, ok && call.done != nullptr ? *call.done : 0);
    case FileStep::Flush:
        return "flush\t" + HandleText(call.file);
    case FileStep::Close:
        return "close\t" + HandleText(call.file);
    case FileStep::DeleteOnClose:
        return "deleteonclose\t" + HandleText(call.file);
    case FileStep::FlushFolder:
        return "flushfolder\t" + path;
    case FileStep::Move:
        return "move\t" + path + "\t" + other + "\t" + (call.replace ? "1" : "0");
    case FileStep::Replace:
        return "replace\t" + path + "\t" + other;
    case FileStep::Link:
        return "link\t" + path + "\t" + other;
    case FileStep::Delete:
        return "delete\t" + path;
    case FileStep::MakeFolder:
        return "mkdir\t" + path;
    case FileStep::RemoveFolder:
        return "rmdir\t" + path;
    case FileStep::SetAttributes:
    case FileStep::Read:
    case FileStep::Attributes:
    case FileStep::List:
    case FileStep::Inspect:
        break;
    }
    return {};
}

} // namespace

void OpLog::Record(const platform::FileCall& call, BOOL ok, ULONGLONG offset) {
    const KeepLastError kept;
    const std::string fields = Fields(call, ok, offset);
    if (!fields.empty()) {
        Line(fields + "\t" + Outcome(ok));
    }
}

void OpLog::Note(const char* text) {
    const KeepLastError kept;
    Line(std::string("note\t") + text);
}


// Probes get neither a step nor a log line, so adding or dropping one leaves the step numbers
// alone. For the rest the pause comes before the call: an agent killed at a step has not made that
// call, and the log does not show it.
BOOL PausingCalls::Around(const platform::FileCall& call, const std::function<BOOL()>& make) {
    if (platform::IsProbe(call.step)) {
        return make();
    }
    pause_.Step(name_(call));
    // Taken before the call, because the write itself moves the file pointer.
    const ULONGLONG offset =
        call.step == platform::FileStep::Write ? OpLog::Position(call.file) : 0;
    const BOOL ok = make();
    log_.Record(call, ok, offset);
    return ok;
}

// Reads UTF-8 lines, dropping empty ones and a carriage return at a line's end: "a\r\n\nb" gives
// "a" and "b". A file that cannot be opened gives no lines, just like an empty one. The share mode
// admits no writers, so this also happens while another handle has the file open for writing.
std::vector<std::wstring> LinesOf(const std::wstring& path) {
    std::vector<std::wstring> lines;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return lines;
    }
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            // The first call only measures. The byte count is passed explicitly, so no terminator
            // is counted and the string gets exactly the converted characters.
            const int length = MultiByteToWideChar(CP_UTF8, 0, line.data(),
                                                   static_cast<int>(line.size()), nullptr, 0);
            std::wstring wide(static_cast<std::size_t>(length), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                wide.data(), length);
            lines.push_back(wide);
        }
        // For a last line without a newline, end is the size, so start passes it and the loop
        // ends.
        start = end + 1;
    }
    return lines;
}

void WriteLines(const std::wstring& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
}

// Looks from argument `first` on for one that equals the name exactly, case included. The search
// stops at the first empty argument, so nothing behind one is found.
bool HasOption(int first, const wchar_t* name) {
    for (int i = first;; ++i) {
        const std::wstring argument = ArgumentOf(i);
        if (argument.empty()) {
            return false;
        }
        if (argument == name) {
            return true;
        }
    }
}

// An absent option and one that stands last without a value both give an empty string. HasOption
// tells the two apart.
std::wstring OptionValue(int first, const wchar_t* name) {
    for (int i = first;; ++i) {
        const std::wstring argument = ArgumentOf(i);
        if (argument.empty()) {
            return {};
        }
        if (argument == name) {
            return ArgumentOf(i + 1);
        }
    }
}

std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"" + argument;
    for (auto it = argument.rbegin(); it != argument.rend() && *it == L'\\'; ++it) {
        quoted += L'\\';
    }
    return quoted + L"\"";
}

namespace {

// One read of at most 256 bytes, enough for a step name, which StepPause writes without a newline.
// A missing file or a failed read gives an empty string.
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

// The process id keeps test processes running side by side apart, and the serial keeps the runs
// within one apart: the second call in process 1234 gets the token "1234-2". The serial is a plain
// static, so calls must not overlap.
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
    // The pause arguments come last, in the order step, event name, step file. Only the file needs
    // quoting, since the temporary folder's path may hold spaces. The string is not const because
    // CreateProcessW may write to its buffer.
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
            // Read before Sleep or another call can change it; the exception reports the error of
            // the last try.
            error = GetLastError();
            Sleep(500);
        }
    }
    if (!started) {
        throw std::runtime_error("cannot start the agent (error " + std::to_string(error) + ")");
    }
    // Only the process handle is left for the caller to close; hThread in the returned copy is no
    // longer valid.
    CloseHandle(process.hThread);
    return process;
}

} // namespace

PausedAgent::PausedAgent(const std::wstring& exe, const std::wstring& arguments, int step,
                         DWORD timeoutMs) {
    const AgentNames names = FreshAgentNames();
    // Both events have to exist before the agent starts, as it only opens them and never makes
    // them. They are manual-reset, so a signal stays set even if the other side comes to wait
    // later.
    pausedEvent_ = CreateEventW(nullptr, TRUE, FALSE, names.eventName.c_str());
    goEvent_ = CreateEventW(nullptr, TRUE, FALSE, (names.eventName + L"-go").c_str());
    if (pausedEvent_ == nullptr || goEvent_ == nullptr) {
        throw std::runtime_error("cannot create the pause events");
    }
    process_ = StartAgent(exe, arguments, step, names).hProcess;
    const HANDLE waited[] = {pausedEvent_, process_};
    // Whichever comes first ends the wait: the pause, the end of the process or the timeout. Only
    // the first sets paused_; an agent that finished without reaching the step leaves it false.
    paused_ = WaitForMultipleObjects(2, waited, FALSE, timeoutMs) == WAIT_OBJECT_0;
    if (paused_) {
        step_ = ReadSmallFile(names.stepFile);
    }
    DeleteFileW(names.stepFile.c_str());
}

// An agent that is paused or still running is ended here. TerminateProcess only starts the ending,
// so the wait gives the process time to go and release its files.
PausedAgent::~PausedAgent() {
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 0xDEAD);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
    CloseHandle(pausedEvent_);
    CloseHandle(goEvent_);
}

// Lets a paused agent go on and waits for its exit code. Nothing is returned if it is still
// running after the timeout; it is not killed here, so a later call can wait again, and the
// destructor ends it otherwise.
std::optional<DWORD> PausedAgent::Finish(DWORD timeoutMs) {
    SetEvent(goEvent_);
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

// No "-go" event is made, so the agent stays at the step until it is killed. There are three
// results: killed at the step, with its name; ended by itself before reaching it, with the exit
// code; or timed out, when the agent is ended too but `killed` is not set.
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
        // The event is a bare handle that nothing else closes when StartAgent throws.
        CloseHandle(paused);
        throw;
    }
    const HANDLE waited[] = {paused, process.hProcess};
    const DWORD which = WaitForMultipleObjects(2, waited, FALSE, timeoutMs);
    Stop stop;
    if (which == WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 0xDEAD);
        // Waits for the process to be gone, so that the caller finds the files as the kill left
        // them, no longer held open by the agent.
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

// Runs the agent to its end in listing mode. No event is made, because that mode never opens one.
// A run that exceeds the timeout is ended and gives an empty list, so a partial one is never taken
// for the whole.
std::vector<std::string> StepNames(const std::wstring& exe, const std::wstring& arguments,
                                   DWORD timeoutMs) {
    const AgentNames names = FreshAgentNames();
    const PROCESS_INFORMATION process = StartAgent(exe, arguments, StepPause::ListSteps, names);
    const bool ended = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.hProcess, 0xDEAD);
        WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hProcess);
    std::vector<std::string> steps;
    if (ended) {
        for (const std::wstring& line : LinesOf(names.stepFile)) {
            steps.push_back(platform::Utf8Of(line));
        }
    }
    DeleteFileW(names.stepFile.c_str());
    return steps;
}

// Numbers start at 1, as StepPause counts them; 0 means that there is no such occurrence. With the
// names open, write, write, the second "write" is step 3.
int StepNumber(const std::vector<std::string>& names, const std::string& name, int occurrence) {
    int seen = 0;
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (names[n] == name && ++seen == occurrence) {
            return static_cast<int>(n + 1);
        }
    }
    return 0;
}

} // namespace killseam
