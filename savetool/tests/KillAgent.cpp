// A stand-in for Tavrel that a test stops and kills at a chosen file step of
// Apply: the real file code, with file calls that count their steps.
//
//   savetool_kill_agent FOLDER documents|install STEP EVENT STEPFILE [OPTIONS]
//   savetool_kill_agent FOLDER load
//   savetool_kill_agent --recover-list LIST RESULTS
//
// FOLDER holds the descriptor "Tavrel" and the configuration file it names.
// "load" is a next start alone: the descriptor loaded (which puts right what a
// cut-off run left), nothing applied; exit code 0 when it loads.
// Options: --reported pauses once more after Apply has returned (where the tool
// shows 変更しました), as the step "reported"; --log FILE records every file
// operation in FILE (killseam::OpLog). --recover-list is "load" for each folder
// named in LIST (one a line), the configuration file read as well; RESULTS
// gets one line a folder.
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

class PausingCalls : public platform::FileCalls {
public:
    PausingCalls(killseam::StepPause& pause, killseam::OpLog& log) : pause_(pause), log_(log) {}

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) override {
        pause_.Step(disposition == CREATE_ALWAYS ? "create new text" : share == 0 ? "hold" : "open");
        HANDLE file = FileCalls::Open(path, access, share, disposition, flags);
        platform::FileCall call{platform::FileStep::Open, path};
        call.disposition = disposition;
        call.flags = flags;
        call.opened = &file;
        log_.Record(call, file != INVALID_HANDLE_VALUE);
        return file;
    }
    BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* done) override {
        pause_.Step("read");
        return FileCalls::Read(file, buffer, size, done);
    }
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* done) override {
        pause_.Step("write");
        const ULONGLONG offset = killseam::OpLog::Position(file);
        const BOOL ok = FileCalls::Write(file, bytes, size, done);
        platform::FileCall call{platform::FileStep::Write};
        call.file = file;
        call.bytes = bytes;
        call.done = done;
        log_.Record(call, ok, offset);
        return ok;
    }
    BOOL Flush(HANDLE file) override {
        pause_.Step("flush");
        const BOOL ok = FileCalls::Flush(file);
        platform::FileCall call{platform::FileStep::Flush};
        call.file = file;
        log_.Record(call, ok);
        return ok;
    }
    BOOL SetAttributes(const wchar_t* path, DWORD attributes) override {
        pause_.Step("set attributes");
        return FileCalls::SetAttributes(path, attributes);
    }
    // Wine 8's replace with a backup name, step by step, so that a kill between
    // its two renames is reached: the file to the backup name, then the new text
    // to the file's name (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 when that fails).
    BOOL Replace(const wchar_t* replaced, const wchar_t* replacement,
                 const wchar_t* backup) override {
        pause_.Step("replace: file to backup");
        const BOOL aside = MoveFileExW(replaced, backup, MOVEFILE_REPLACE_EXISTING);
        platform::FileCall toBackup{platform::FileStep::Move, replaced, backup};
        toBackup.replace = true;
        log_.Record(toBackup, aside);
        if (!aside) {
            return FALSE;
        }
        pause_.Step("replace: new text in");
        const BOOL in = MoveFileExW(replacement, replaced, 0);
        log_.Record({platform::FileStep::Move, replacement, replaced}, in);
        if (!in) {
            SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
            return FALSE;
        }
        return TRUE;
    }
    BOOL Move(const wchar_t* from, const wchar_t* to, bool replace) override {
        pause_.Step(EndsWith(to, L".tavrel-new") ? "name complete" : "move");
        const BOOL ok = FileCalls::Move(from, to, replace);
        platform::FileCall call{platform::FileStep::Move, from, to};
        call.replace = replace;
        log_.Record(call, ok);
        return ok;
    }
    BOOL Delete(const wchar_t* path) override {
        pause_.Step(EndsWith(path, L".tavrel-old") ? "remove backup" : "delete");
        const BOOL ok = FileCalls::Delete(path);
        log_.Record({platform::FileStep::Delete, path}, ok);
        return ok;
    }
    BOOL FlushFolder(const wchar_t* folder) override {
        pause_.Step("flush folder");
        const BOOL ok = FileCalls::FlushFolder(folder);
        log_.Record({platform::FileStep::FlushFolder, folder}, ok);
        return ok;
    }

private:
    killseam::StepPause& pause_;
    killseam::OpLog& log_;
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
    } catch (...) {
        return 3;
    }
    log.Note("reported");
    if (killseam::HasOption(6, L"--reported")) {
        pause.Step("reported");
    }
    return 0;
}
