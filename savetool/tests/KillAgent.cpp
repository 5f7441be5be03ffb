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

// Pauses before each call that changes something, named by what it does in the
// rewrite, and logs what it did. Looks at names and reads change nothing and
// are passed by: a kill before one leaves what a kill before the next change
// leaves.
class PausingCalls : public platform::HookedFileCalls {
public:
    PausingCalls(killseam::StepPause& pause, killseam::OpLog& log) : pause_(pause), log_(log) {}

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
        using platform::FileStep;
        if (platform::IsProbe(call.step)) {
            return make();
        }
        switch (call.step) {
        case FileStep::Open: {
            // Apply opens the file twice: to read it as any reader would, then
            // held for itself alone while it reads it again.
            const bool existing = call.disposition == OPEN_EXISTING;
            opens_ += existing && pause_.armed ? 1 : 0;
            pause_.Step(!existing ? "create new text" : opens_ == 2 ? "hold" : "open");
            const BOOL ok = make();
            log_.Opened(*call.opened, call.path, call.disposition, call.flags);
            return ok;
        }
        case FileStep::Write: {
            pause_.Step("write");
            const ULONGLONG offset = killseam::OpLog::Position(call.file);
            const BOOL ok = make();
            log_.Wrote(call.file, offset, call.bytes, ok ? *call.done : 0, ok);
            return ok;
        }
        case FileStep::Flush: {
            pause_.Step("flush");
            const BOOL ok = make();
            log_.Flushed(call.file, ok);
            return ok;
        }
        case FileStep::SetAttributes:
            pause_.Step("set attributes");
            return make();
        case FileStep::Replace:
            return WineReplace(call.path, call.other);
        case FileStep::Move: {
            pause_.Step(EndsWith(call.other, L".tavrel-new") ? "name complete" : "move");
            const BOOL ok = make();
            log_.Moved(call.path, call.other, call.replace, ok);
            return ok;
        }
        case FileStep::Delete: {
            pause_.Step(EndsWith(call.path, L".tavrel-old") ? "remove backup" : "delete");
            const BOOL ok = make();
            log_.Deleted(call.path, ok);
            return ok;
        }
        case FileStep::FlushFolder: {
            pause_.Step("flush folder");
            const BOOL ok = make();
            log_.FlushedFolder(call.path, ok);
            return ok;
        }
        default:
            return make();
        }
    }

private:
    // Wine 8's replace with a backup name, step by step, so that a kill between
    // its two renames is reached: the file to the backup name, then the new text
    // to the file's name (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 when that fails).
    // The backup is the rewrite's, FILE.tavrel-old.
    BOOL WineReplace(const wchar_t* replaced, const wchar_t* replacement) {
        const std::wstring backup = std::wstring(replaced) + L".tavrel-old";
        pause_.Step("replace: file to backup");
        const BOOL aside = MoveFileExW(replaced, backup.c_str(), MOVEFILE_REPLACE_EXISTING);
        log_.Moved(replaced, backup, true, aside);
        if (!aside) {
            return FALSE;
        }
        pause_.Step("replace: new text in");
        const BOOL in = MoveFileExW(replacement, replaced, 0);
        log_.Moved(replacement, replaced, false, in);
        if (!in) {
            SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
            return FALSE;
        }
        return TRUE;
    }

    killseam::StepPause& pause_;
    killseam::OpLog& log_;
    int opens_ = 0; // of existing files, once armed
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
    PausingCalls calls(pause, log);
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
