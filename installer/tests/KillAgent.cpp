// A stand-in for Ombrix's install button (or, built as the restore agent, its
// restore) that a test stops (and kills, or lets
// go on) at a chosen file step: the real installation, with the test payload linked in and
// file calls that count their steps. Pieces of 1 KB, so that the archive is
// written in several.
//
//   installer_kill_agent GAMEFOLDER STEP EVENT STEPFILE [OPTIONS]
//   installer_kill_agent --recover-list LIST RESULTS
//
// Options: --reported pauses once more where Ombrix shows 安装完成！, as soon as
// the installation has committed, as the step "reported"; --log FILE
// records every file operation in FILE (killseam::OpLog). --recover-list runs
// what Ombrix's start runs before its notice, the recovery of an interrupted
// installation, in each game folder named in LIST (one a line); RESULTS gets one
// line a folder.
#include "Installation.h"
#include "KillSeam.h"

#include <string>
#include <vector>

namespace {

class PausingCalls : public platform::FileCalls {
public:
    PausingCalls(killseam::StepPause& pause, killseam::OpLog& log) : pause_(pause), log_(log) {}

    HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) override {
        pause_.Step(disposition == CREATE_NEW ? "create" : "open");
        const HANDLE file = FileCalls::Open(path, access, share, disposition, flags);
        log_.Opened(file, path, disposition, flags);
        return file;
    }
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
        pause_.Step("write");
        const ULONGLONG offset = killseam::OpLog::Position(file);
        const BOOL ok = FileCalls::Write(file, bytes, size, written);
        log_.Wrote(file, offset, bytes, ok ? *written : 0, ok);
        return ok;
    }
    BOOL Flush(HANDLE file) override {
        pause_.Step("flush");
        const BOOL ok = FileCalls::Flush(file);
        log_.Flushed(file, ok);
        return ok;
    }
    BOOL Close(HANDLE file) override {
        pause_.Step("close");
        const BOOL ok = FileCalls::Close(file);
        log_.Closed(file, ok);
        return ok;
    }
    BOOL Link(const wchar_t* existing, const wchar_t* newName) override {
        pause_.Step("link");
        const BOOL ok = FileCalls::Link(existing, newName);
        log_.Linked(existing, newName, ok);
        return ok;
    }
    BOOL Move(const wchar_t* from, const wchar_t* to, bool replace) override {
        pause_.Step(replace ? "rename over" : "rename");
        const BOOL ok = FileCalls::Move(from, to, replace);
        log_.Moved(from, to, replace, ok);
        return ok;
    }
    BOOL FlushFolder(const wchar_t* folder) override {
        pause_.Step("flush folder");
        const BOOL ok = FileCalls::FlushFolder(folder);
        log_.FlushedFolder(folder, ok);
        return ok;
    }
    BOOL MakeFolder(const wchar_t* path) override {
        pause_.Step("make folder");
        const BOOL ok = FileCalls::MakeFolder(path);
        log_.MadeFolder(path, ok);
        return ok;
    }
    BOOL RemoveFolder(const wchar_t* path) override {
        pause_.Step("remove folder");
        const BOOL ok = FileCalls::RemoveFolder(path);
        log_.RemovedFolder(path, ok);
        return ok;
    }
    BOOL DeleteOnClose(HANDLE file) override {
        pause_.Step("mark journal");
        const BOOL ok = FileCalls::DeleteOnClose(file);
        log_.MarkedDeleteOnClose(file, ok);
        return ok;
    }
    BOOL Delete(const wchar_t* path) override {
        pause_.Step("delete");
        const BOOL ok = FileCalls::Delete(path);
        log_.Deleted(path, ok);
        return ok;
    }

private:
    killseam::StepPause& pause_;
    killseam::OpLog& log_;
};

std::string Narrow(const std::wstring& text) {
    std::string bytes;
    for (const wchar_t c : text) {
        bytes += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return bytes;
}

int RecoverEach(const std::wstring& list, const std::wstring& results) {
    std::vector<std::string> outcomes;
    for (const std::wstring& folder : killseam::LinesOf(list)) {
        const ombrix::InstallResult result = ombrix::RecoverInterruptedInstall(folder);
        outcomes.push_back(Narrow(folder) + "\t" +
                           (result.status == ombrix::InstallStatus::Installed
                                ? std::string("ok")
                                : "not restored (status " +
                                      std::to_string(static_cast<int>(result.status)) +
                                      ", error " + std::to_string(result.error) + ")"));
    }
    killseam::WriteLines(results, outcomes);
    return 0;
}

} // namespace

int main() {
    if (killseam::ArgumentOf(1) == L"--recover-list") {
        return RecoverEach(killseam::ArgumentOf(2), killseam::ArgumentOf(3));
    }
    killseam::StepPause pause(_wtoi(killseam::ArgumentOf(2).c_str()), killseam::ArgumentOf(3),
                              killseam::ArgumentOf(4));
    pause.armed = true;
    killseam::OpLog log(killseam::OptionValue(5, L"--log"));
    PausingCalls calls(pause, log);
    ombrix::InstallOptions options;
    options.chunkBytes = 1024;
    options.succeeded = [&] {
        log.Note("reported");
        if (killseam::HasOption(5, L"--reported")) {
            pause.Step("reported");
        }
    };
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
