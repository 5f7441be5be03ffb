#pragma once

// Stops a program at a chosen file step and kills it there, as a crash, the
// task manager or a power cut would end it, so that a test can look at what the
// files are then and what the next run makes of them.
//
// The program under test is a small agent built for the test: it runs the real
// file code with file calls that count their steps through a StepPause.

#include "FileCalls.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace killseam {

// In the agent. Arguments (from the test's command line): the step to pause
// before (1-based; 0: never; ListSteps: never, and every step's name goes to
// the file, one a line), the name of the event to signal when paused, and a
// file to write the step's name into.
class StepPause {
public:
    static constexpr int ListSteps = -1;

    StepPause(int pauseAt, const std::wstring& eventName, const std::wstring& stepFile);
    StepPause(const StepPause&) = delete;
    StepPause& operator=(const StepPause&) = delete;

    // Called before each file step. At the chosen step it tells the test and
    // waits to be killed, or, where the test made the event "EVENT-go", until
    // the test sets that event.
    void Step(const char* name);
    bool armed = false; // steps count only once armed

private:
    int pauseAt_;
    int count_ = 0;
    std::wstring eventName_;
    std::wstring stepFile_;
};

// The agent's arguments after the program name, as wide text.
std::wstring ArgumentOf(int index);

// In the agent: every file operation of a run, in order, one line each (UTF-8,
// fields split by tabs), so that the power-cut model (tests/powercut) can replay
// the run and every state a cut after any operation may leave on the disk.
// Constructed with an empty path it records nothing.
class OpLog {
public:
    explicit OpLog(const std::wstring& path);
    ~OpLog();
    OpLog(const OpLog&) = delete;
    OpLog& operator=(const OpLog&) = delete;

    // One call, after it was made, with its outcome; `offset` is where a write
    // began (Position() before the call). Probes and attribute changes record
    // nothing: the model follows names and bytes only.
    void Record(const platform::FileCall& call, BOOL ok, ULONGLONG offset = 0);
    // A line of the agent's own, such as the moment it reports success.
    void Note(const char* text);

    static ULONGLONG Position(HANDLE file);

private:
    void Line(const std::string& text);
    HANDLE log_ = INVALID_HANDLE_VALUE;
};

// In the agent: the real file calls, each change step paused at before it is
// made (under the name `name` gives it) and logged after it. Probes only look
// and pass unpaused: a kill before one leaves what the step before it left.
class PausingCalls : public platform::HookedFileCalls {
public:
    using Namer = const char* (*)(const platform::FileCall& call);
    PausingCalls(StepPause& pause, OpLog& log, Namer name = platform::StepName)
        : pause_(pause), log_(log), name_(name) {}

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override;

private:
    StepPause& pause_;
    OpLog& log_;
    Namer name_;
};

// In an agent's recover-only mode: the folders named in a UTF-8 file, one a
// line, and the outcome of each written back as lines of a file.
std::vector<std::wstring> LinesOf(const std::wstring& path);
void WriteLines(const std::wstring& path, const std::vector<std::string>& lines);

// The agent's options after its fixed arguments (from `first` on): whether
// `name` is among them, and the word that follows it.
bool HasOption(int first, const wchar_t* name);
std::wstring OptionValue(int first, const wchar_t* name);

// In the test.

// One argument for a command line, quoted so that the agent reads it back whole
// (backslashes before the closing quote doubled, as the system's parser wants).
std::wstring Quoted(const std::wstring& argument);

struct Stop {
    bool killed = false;             // paused at the step and killed there
    std::string step;                // the step's name, when killed
    std::optional<DWORD> exitCode;   // when it ended by itself
};

// An agent started to pause at a step and then go on when the test says so:
// for a look at what another program makes of the files meanwhile.
class PausedAgent {
public:
    // Starts `exe` with `arguments` followed by the pause arguments for `step`
    // (0: never pause) and waits until it pauses there or ends, within `timeoutMs`.
    PausedAgent(const std::wstring& exe, const std::wstring& arguments, int step,
                DWORD timeoutMs = 60000);
    ~PausedAgent();
    PausedAgent(const PausedAgent&) = delete;
    PausedAgent& operator=(const PausedAgent&) = delete;

    bool Paused() const { return paused_; }
    const std::string& StepName() const { return step_; }
    // Lets it go on and waits for its end; its exit code, or nothing on a time-out.
    std::optional<DWORD> Finish(DWORD timeoutMs = 60000);

private:
    HANDLE process_ = nullptr;
    HANDLE pausedEvent_ = nullptr;
    HANDLE goEvent_ = nullptr;
    bool paused_ = false;
    std::string step_;
};

// Runs `exe` with `arguments` followed by the pause arguments for `step`, waits
// until it pauses there (then kills it) or ends, within `timeoutMs`.
Stop RunAndKillAtStep(const std::wstring& exe, const std::wstring& arguments, int step,
                      DWORD timeoutMs = 60000);

// The names of the steps that one whole run of `exe` with `arguments` takes, in
// order: step N of the list is where RunAndKillAtStep(..., N) stops a run in
// the same folder. Empty if the run did not end within `timeoutMs`.
std::vector<std::string> StepNames(const std::wstring& exe, const std::wstring& arguments,
                                   DWORD timeoutMs = 60000);

// The number (1-based) of the `occurrence`-th step called `name` in `names`;
// 0 if there is none.
int StepNumber(const std::vector<std::string>& names, const std::string& name, int occurrence);

} // namespace killseam
