#pragma once

// Stops a program at a chosen file step and kills it there, as a crash, the
// task manager or a power cut would end it, so that a test can look at what the
// files are then and what the next run makes of them.
//
// The program under test is a small agent built for the test: it runs the real
// file code with file calls that count their steps through a StepPause.

#include <windows.h>

#include <optional>
#include <string>

namespace killseam {

// In the agent. Arguments (from the test's command line): the step to pause
// before (1-based; 0: never), the name of the event to signal when paused, and
// a file to write the step's name into.
class StepPause {
public:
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

} // namespace killseam
