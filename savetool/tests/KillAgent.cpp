// A stand-in for Tavrel that a test stops and kills at a chosen file step of
// Apply: the real file code, with file calls that count their steps.
//
//   savetool_kill_agent FOLDER documents|install STEP EVENT STEPFILE
//
// FOLDER holds the descriptor "Tavrel" and the configuration file it names.
#include "KillSeam.h"
#include "SaveLocationFiles.h"
#include "TempFolder.h"

namespace {

class PausingCalls : public savetool::FileCalls {
public:
    explicit PausingCalls(killseam::StepPause& pause) : pause_(pause) {}

    HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) override {
        pause_.Step(disposition == CREATE_ALWAYS ? "create new text" : share == 0 ? "hold" : "open");
        return FileCalls::Open(path, access, share, disposition);
    }
    BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* done) override {
        pause_.Step("read");
        return FileCalls::Read(file, buffer, size, done);
    }
    BOOL Write(HANDLE file, const void* buffer, DWORD size, DWORD* done) override {
        pause_.Step("write");
        return FileCalls::Write(file, buffer, size, done);
    }
    BOOL Flush(HANDLE file) override {
        pause_.Step("flush");
        return FileCalls::Flush(file);
    }
    BOOL SetAttributes(const char* path, DWORD attributes) override {
        pause_.Step("set attributes");
        return FileCalls::SetAttributes(path, attributes);
    }
    BOOL Replace(const char* replaced, const char* replacement) override {
        pause_.Step("replace");
        return FileCalls::Replace(replaced, replacement);
    }
    BOOL Move(const char* from, const char* to) override {
        pause_.Step("move");
        return FileCalls::Move(from, to);
    }
    BOOL Delete(const char* path) override {
        pause_.Step("delete");
        return FileCalls::Delete(path);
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
        files.LoadConfiguration();
        pause.armed = true;
        files.Apply(documents ? savetool::SaveLocation::Documents
                              : savetool::SaveLocation::InstallFolder);
    } catch (...) {
        return 3;
    }
    return 0;
}
