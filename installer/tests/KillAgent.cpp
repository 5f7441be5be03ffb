// A stand-in for Ombrix's install button (or, built as the restore agent, its
// restore) that a test stops (and kills, or lets
// go on) at a chosen file step: the real installation, with the test payload linked in and
// file calls that count their steps. Pieces of 1 KB, so that the archive is
// written in several.
//
//   installer_kill_agent GAMEFOLDER STEP EVENT STEPFILE
#include "InstallPatch.h"
#include "KillSeam.h"

namespace {

class PausingCalls : public ombrix::InstallFileCalls {
public:
    explicit PausingCalls(killseam::StepPause& pause) : pause_(pause) {}

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) override {
        pause_.Step(disposition == CREATE_NEW ? "create" : "open");
        return FileCalls::Open(path, access, share, disposition, flags);
    }
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
        pause_.Step("write");
        return FileCalls::Write(file, bytes, size, written);
    }
    BOOL Flush(HANDLE file) override {
        pause_.Step("flush");
        return FileCalls::Flush(file);
    }
    BOOL Close(HANDLE file) override {
        pause_.Step("close");
        return FileCalls::Close(file);
    }
    BOOL Link(const wchar_t* existing, const wchar_t* newName) override {
        pause_.Step("link");
        return FileCalls::Link(existing, newName);
    }
    BOOL Move(const wchar_t* from, const wchar_t* to, bool replace) override {
        pause_.Step(replace ? "rename over" : "rename");
        return FileCalls::Move(from, to, replace);
    }
    BOOL FlushFolder(const wchar_t* folder) override {
        pause_.Step("flush folder");
        return FileCalls::FlushFolder(folder);
    }
    BOOL MakeFolder(const wchar_t* path) override {
        pause_.Step("make folder");
        return FileCalls::MakeFolder(path);
    }
    BOOL RemoveFolder(const wchar_t* path) override {
        pause_.Step("remove folder");
        return FileCalls::RemoveFolder(path);
    }
    BOOL DeleteOnClose(HANDLE file) override {
        pause_.Step("mark journal");
        return FileCalls::DeleteOnClose(file);
    }
    BOOL Delete(const wchar_t* path) override {
        pause_.Step("delete");
        return FileCalls::Delete(path);
    }

private:
    killseam::StepPause& pause_;
};

} // namespace

int main() {
    killseam::StepPause pause(_wtoi(killseam::ArgumentOf(2).c_str()), killseam::ArgumentOf(3),
                              killseam::ArgumentOf(4));
    pause.armed = true;
    PausingCalls calls(pause);
    ombrix::InstallOptions options;
    options.chunkBytes = 1024;
#ifdef KILL_AGENT_RESTORES
    // The restore agent: the game folder's former files put back.
    const ombrix::InstallResult result =
        ombrix::RestoreFormerFiles(killseam::ArgumentOf(1), calls, options);
#else
    const ombrix::InstallResult result =
        ombrix::InstallPatch(killseam::ArgumentOf(1), GetModuleHandleW(nullptr), calls, options);
#endif
    // The outcome as the exit code: 0 installed, else the status's number.
    return static_cast<int>(result.status);
}
