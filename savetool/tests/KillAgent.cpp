// A stand-in for Tavrel that a test stops and kills at a chosen file step of
// Apply: the real file code, with file calls that count their steps.
//
//   savetool_kill_agent FOLDER documents|install STEP EVENT STEPFILE
//   savetool_kill_agent FOLDER load
//
// FOLDER holds the descriptor "Tavrel" and the configuration file it names.
// "load" is a next start alone: the descriptor loaded (which puts right what a
// cut-off run left), nothing applied; exit code 0 when it loads.
#include "KillSeam.h"
#include "SaveLocationFiles.h"
#include "TempFolder.h"

namespace {

bool EndsWith(const wchar_t* path, const wchar_t* suffix) {
    const std::wstring p(path);
    const std::wstring x(suffix);
    return p.size() >= x.size() && p.compare(p.size() - x.size(), x.size(), x) == 0;
}

class PausingCalls : public platform::FileCalls {
public:
    explicit PausingCalls(killseam::StepPause& pause) : pause_(pause) {}

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) override {
        pause_.Step(disposition == CREATE_ALWAYS ? "create new text" : share == 0 ? "hold" : "open");
        return FileCalls::Open(path, access, share, disposition, flags);
    }
    BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* done) override {
        pause_.Step("read");
        return FileCalls::Read(file, buffer, size, done);
    }
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* done) override {
        pause_.Step("write");
        return FileCalls::Write(file, bytes, size, done);
    }
    BOOL Flush(HANDLE file) override {
        pause_.Step("flush");
        return FileCalls::Flush(file);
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
        if (!MoveFileExW(replaced, backup, MOVEFILE_REPLACE_EXISTING)) {
            return FALSE;
        }
        pause_.Step("replace: new text in");
        if (!MoveFileExW(replacement, replaced, 0)) {
            SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
            return FALSE;
        }
        return TRUE;
    }
    BOOL Move(const wchar_t* from, const wchar_t* to, bool replace) override {
        pause_.Step(EndsWith(to, L".tavrel-new") ? "name complete" : "move");
        return FileCalls::Move(from, to, replace);
    }
    BOOL Delete(const wchar_t* path) override {
        pause_.Step(EndsWith(path, L".tavrel-old") ? "remove backup" : "delete");
        return FileCalls::Delete(path);
    }
    BOOL FlushFolder(const wchar_t* folder) override {
        pause_.Step("flush folder");
        return FileCalls::FlushFolder(folder);
    }

private:
    killseam::StepPause& pause_;
};

} // namespace

int main() {
    const std::string folder = testsupport::Ansi(killseam::ArgumentOf(1));
    const bool documents = killseam::ArgumentOf(2) == L"documents";
    killseam::StepPause pause(_wtoi(killseam::ArgumentOf(3).c_str()), killseam::ArgumentOf(4),
                              killseam::ArgumentOf(5));
    PausingCalls calls(pause);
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
    return 0;
}
