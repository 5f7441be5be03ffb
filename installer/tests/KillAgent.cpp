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
    killseam::PausingCalls calls(pause, log);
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
