#include "Runs.h"

#include "BoxTexts.h"
#include "Boxes.h"
#include "GameFolder.h"
#include "InstallRun.h"
#include "LogPath.h"
#include "Outcome.h"
#include "RunLog.h"
#include "Text.h"
// Written by the build from the setting OMBRIX_TITLE.
#include "ombrix_title.h"

#include <windows.h>

#include <memory>

namespace ombrix {
namespace {

std::wstring Reason(std::uint32_t error) {
    return ReasonText(platform::SystemMessage(error), error);
}

// A line for a script's standard error: a console shows it as text, anything
// else (a pipe, a file, Wine's terminal) gets UTF-8.
void SayToScript(const std::wstring& text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::wstring line = L"Ombrix: " + text + L"\n";
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(error, &mode)) {
        WriteConsoleW(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    const std::string bytes = platform::Utf8Of(line);
    WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The log asked for on the command line, once it is known not to be written
// over anything the run depends on. How a refusal or a failure is said is the
// caller's: standard error without a window, a box with one.
struct Log {
    std::wstring refusedFor; // the name the log would have overwritten
    std::unique_ptr<RunLog> log;
};

Log OpenLog(const Arguments& arguments, const std::wstring& folder) {
    Log opened;
    if (!arguments.log.empty()) {
        opened.refusedFor = LogRefusal(folder, arguments.log, ThisProgramPath());
    }
    if (opened.refusedFor.empty()) {
        opened.log = std::make_unique<RunLog>(arguments.log);
        opened.log->Line(std::wstring(L"Ombrix ") + OMBRIX_WINDOW_TITLE + L", patch version " +
                         PatchVersionOf(GetModuleHandleW(nullptr)) + L", in " + folder);
    }
    return opened;
}

// The most a kit may carry (1.5 GiB, checked at its build) fits one write.
constexpr std::size_t SilentChunkBytes = std::size_t{3} << 29;

// `folderRight`: a recovery just found nothing left of an earlier run.
InstallResult Run(RunKind kind, const std::wstring& folder, RunLog& log, bool folderRight) {
    // Without a log file nobody reads the steps: the run neither words them
    // nor reads the game's version text for them.
    LoggedFileCalls logged(log, folder);
    platform::FileCalls& calls =
        log.Writes() ? static_cast<platform::FileCalls&>(logged) : platform::FileCalls::System();
    InstallRun run(kind, folder, calls);
    if (folderRight) {
        run.AfterStartRecovery();
    }
    InstallOptions options;
    if (log.Writes()) {
        options.log = [&](const std::wstring& line) { log.Line(line); };
    }
    // No window shows progress: each file goes to the disk in one write.
    options.chunkBytes = SilentChunkBytes;
    log.Line(kind == RunKind::Restore ? L"restore" : L"installation");
    const InstallResult result = run.Run(options);
    log.Outcome(result, ExitCodeOf(result.status));
    return result;
}

} // namespace

StartRecovery RecoverAtStart() {
    const InstallResult result = InstallRun(RunKind::StartRecovery, GameFolderOfThisProgram()).Run();
    ShowBoxes(nullptr, BoxesOf(RunKind::StartRecovery, result, Reason));
    return {result.status != InstallStatus::AnotherCopy, result.status == InstallStatus::Installed};
}

int RunSilently(const Arguments& arguments) {
    const std::wstring folder = GameFolderOfThisProgram();
    const Log opened = OpenLog(arguments, folder);
    if (!opened.refusedFor.empty()) {
        SayToScript(L"/LOG=" + arguments.log + L" is not used: it would overwrite " +
                    opened.refusedFor +
                    L", which the installer reads, writes or keeps. Nothing was changed.");
        return ExitUnknownArgument;
    }
    RunLog& log = *opened.log;
    if (log.CreateError() != ERROR_SUCCESS) {
        SayToScript(L"cannot create the log " + arguments.log + L": " + Reason(log.CreateError()) +
                    L". The run goes on without it.");
    }
    // An unknown argument may be a setting this version does not have (a
    // folder, say): nothing is done. No box ever opens under /S.
    if (!arguments.unknown.empty()) {
        const std::wstring line = L"unknown argument " + platform::OnOneLine(arguments.unknown) +
                                  L": nothing was changed";
        SayToScript(line);
        log.Line(line);
        log.Line(L"outcome: unknown argument, exit code " + std::to_wstring(ExitUnknownArgument));
        return ExitUnknownArgument;
    }
    return ExitCodeOf(
        Run(arguments.restore ? RunKind::Restore : RunKind::Install, folder, log, false).status);
}

int RestoreWithBoxes(const Arguments& arguments) {
    const std::wstring folder = GameFolderOfThisProgram();
    const Log opened = OpenLog(arguments, folder);
    if (!opened.refusedFor.empty()) {
        ShowBox(nullptr, {UnusableLogText(arguments.log, opened.refusedFor), InstallerCaption,
                          Box::Icon::Error});
        return ExitUnknownArgument;
    }
    RunLog& log = *opened.log;
    if (log.CreateError() != ERROR_SUCCESS) {
        ShowBox(nullptr, {LogNotCreatedText(arguments.log, Reason(log.CreateError())),
                          InstallerCaption, Box::Icon::Warning});
    }
    const StartRecovery start = RecoverAtStart();
    if (!start.proceed) {
        return ExitAnotherCopy;
    }
    if (ShowBox(nullptr, RestoreQuestionBox()) != IDYES) {
        log.Line(L"the restore was not confirmed: nothing was changed");
        return ExitDone;
    }
    const InstallResult result = Run(RunKind::Restore, folder, log, start.folderRight);
    ShowBoxes(nullptr, BoxesOf(RunKind::Restore, result, Reason));
    return ExitCodeOf(result.status);
}

int RefuseUnknownArgument(const Arguments& arguments) {
    ShowBox(nullptr, {UnknownArgumentText(arguments.unknown), InstallerCaption, Box::Icon::Error});
    return ExitUnknownArgument;
}

} // namespace ombrix
