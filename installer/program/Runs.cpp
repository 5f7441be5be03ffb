#include "Runs.h"

#include "BoxTexts.h"
#include "Boxes.h"
#include "GameFolder.h"
#include "InstallRun.h"
#include "Outcome.h"
#include "RunLog.h"
#include "Text.h"

namespace ombrix {
namespace {

std::wstring Reason(std::uint32_t error) {
    return ReasonText(platform::SystemMessage(error), error);
}

InstallResult Run(RunKind kind, RunLog& log) {
    const InstallRun run(kind, GameFolderOfThisProgram());
    InstallOptions options;
    options.log = [&](const std::wstring& line) { log.Line(line); };
    log.Line((kind == RunKind::Restore ? L"restore in " : L"install in ") + run.GameFolder());
    const InstallResult result = run.Run(options);
    log.Outcome(result);
    return result;
}

} // namespace

bool RecoverAtStart() {
    const InstallResult result = InstallRun(RunKind::StartRecovery, GameFolderOfThisProgram()).Run();
    ShowBoxes(nullptr, BoxesOf(RunKind::StartRecovery, result, Reason));
    return result.status != InstallStatus::AnotherCopy;
}

int RunSilently(const Arguments& arguments) {
    // An unknown argument may be a setting this version does not have (a
    // folder, say): nothing is done, not even the log written.
    if (!arguments.unknown.empty()) {
        return ExitUnknownArgument;
    }
    RunLog log(arguments.log);
    return ExitCodeOf(
        Run(arguments.restore ? RunKind::Restore : RunKind::Install, log).status);
}

int RestoreWithBoxes(const Arguments& arguments) {
    if (!RecoverAtStart()) {
        return ExitAnotherCopy;
    }
    if (ShowBox(nullptr, RestoreQuestionBox()) != IDYES) {
        return ExitDone;
    }
    RunLog log(arguments.log);
    const InstallResult result = Run(RunKind::Restore, log);
    ShowBoxes(nullptr, BoxesOf(RunKind::Restore, result, Reason));
    return ExitCodeOf(result.status);
}

int RefuseUnknownArgument(const Arguments& arguments) {
    ShowBox(nullptr, {UnknownArgumentText(arguments.unknown), InstallerCaption, Box::Icon::Error});
    return ExitUnknownArgument;
}

} // namespace ombrix
