// A stand-in for Tavrel that a test stops and kills at a chosen file step of
// Apply: the real file code, with file calls that count their steps.
//
//   savetool_kill_agent FOLDER documents|install STEP EVENT STEPFILE [OPTIONS]
//   savetool_kill_agent FOLDER load
//   savetool_kill_agent --recover-list LIST RESULTS
//
// FOLDER holds the descriptor "Tavrel" and the configuration file it names.
// "load" is a next start alone: the descriptor loaded (which puts right what a
// cut-off run left), nothing applied; exit code 0 when it loads. Exit codes: 0
// done, 2 no configuration, 3 a file error, 4 another copy holds the file.
// Options: --reported pauses once more after Apply has returned (where the tool
// shows 変更しました), as the step "reported"; --log FILE records every file
// operation in FILE (killseam::OpLog). --recover-list is "load" for each folder
// named in LIST (one a line), the configuration file read as well; RESULTS
// gets one line a folder.
#include "Errors.h"
#include "KillSeam.h"
#include "SaveLocationFiles.h"
#include "TempFolder.h"

#include <vector>

namespace {

bool EndsWith(const wchar_t* path, const wchar_t* suffix) {
    const std::wstring p(path);
    const std::wstring x(suffix);
    return p.size() >= x.size() && p.compare(p.size() - x.size(), x.size(), x) == 0;
}

// The agent makes one Apply. Its opens of existing files, once armed, are the
// read as any reader reads and then the hold for itself alone: the call gives
// no share mode, so they are told apart by their order.
int armedOpens = 0;

// What each call does in the rewrite, as the campaign prints it.
const char* RewriteStepName(const platform::FileCall& call) {
    using platform::FileStep;
    switch (call.step) {
    case FileStep::Open:
        return call.disposition == CREATE_NEW ? "create new text"
               : armedOpens == 2              ? "hold"
                                              : "open";
    case FileStep::Move:
        return EndsWith(call.other, L".tavrel-new")   ? "name complete"
               : EndsWith(call.other, L".tavrel-old") ? "replace: file to backup"
               : EndsWith(call.path, L".tavrel-new")  ? "replace: new text in"
                                                      : "move";
    case FileStep::Delete:
        return EndsWith(call.path, L".tavrel-old") ? "remove backup" : "delete";
    default:
        return platform::StepName(call);
    }
}

// The real calls, paused before and logged after each change, with Wine 8's
// replace with a backup name made of its two renames through this same seam,
// so that a kill between them is reached: the file to the backup name
// (FILE.tavrel-old), then the new text to the file's name
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 when that fails).
class RewriteCalls : public killseam::PausingCalls {
public:
    RewriteCalls(killseam::StepPause& pause, killseam::OpLog& log)
        : PausingCalls(pause, log, RewriteStepName), pause_(pause) {}

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
        if (call.step == platform::FileStep::Replace) {
            const std::wstring backup = std::wstring(call.path) + L".tavrel-old";
            if (!Move(call.path, backup.c_str(), true)) {
                return FALSE;
            }
            if (!Move(call.other, call.path, false)) {
                SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
                return FALSE;
            }
            return TRUE;
        }
        if (call.step == platform::FileStep::Open && call.disposition == OPEN_EXISTING &&
            pause_.armed) {
            ++armedOpens;
        }
        return PausingCalls::Around(call, make);
    }

private:
    killseam::StepPause& pause_;
};

int RecoverEach(const std::wstring& list, const std::wstring& results) {
    std::vector<std::string> outcomes;
    for (const std::wstring& folder : killseam::LinesOf(list)) {
        std::string outcome;
        try {
            savetool::SaveLocationFiles files;
            if (!files.LoadDescriptor(testsupport::Ansi(folder) + "Tavrel.exe")) {
                outcome = "no configuration";
            } else {
                files.LoadConfiguration();
                outcome = "ok";
            }
        } catch (...) {
            outcome = "error";
        }
        outcomes.push_back(testsupport::Ansi(folder) + "\t" + outcome);
    }
    killseam::WriteLines(results, outcomes);
    return 0;
}

} // namespace

int main() {
    if (killseam::ArgumentOf(1) == L"--recover-list") {
        return RecoverEach(killseam::ArgumentOf(2), killseam::ArgumentOf(3));
    }
    const std::string folder = testsupport::Ansi(killseam::ArgumentOf(1));
    const bool documents = killseam::ArgumentOf(2) == L"documents";
    killseam::StepPause pause(_wtoi(killseam::ArgumentOf(3).c_str()), killseam::ArgumentOf(4),
                              killseam::ArgumentOf(5));
    killseam::OpLog log(killseam::OptionValue(6, L"--log"));
    RewriteCalls calls(pause, log);
    try {
        savetool::SaveLocationFiles files(calls);
        if (!files.LoadDescriptor(folder + "Tavrel.exe")) {
            return 2;
        }
        if (killseam::ArgumentOf(2) == L"load") {
            return 0;
        }
        files.LoadConfiguration();
        pause.armed = true;
        files.Apply(documents ? savetool::SaveLocation::Documents
                              : savetool::SaveLocation::InstallFolder);
    } catch (const savetool::EInUseError&) {
        return 4;
    } catch (...) {
        return 3;
    }
    log.Note("reported");
    if (killseam::HasOption(6, L"--reported")) {
        pause.Step("reported");
    }
    return 0;
}
