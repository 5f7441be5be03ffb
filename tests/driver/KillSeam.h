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
    // waits, for good, to be killed.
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

// Runs `exe` with `arguments` followed by the pause arguments for `step`, waits
// until it pauses there (then kills it) or ends, within `timeoutMs`.
Stop RunAndKillAtStep(const std::wstring& exe, const std::wstring& arguments, int step,
                      DWORD timeoutMs = 60000);

} // namespace killseam
