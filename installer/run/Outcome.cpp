/*
 * Translates the status of a finished run into an exit code, a log name or the message boxes for
 * the player. BoxesOf looks at the kind of run first and the status second, because the same
 * status is worded differently after an installation, a restore or the recovery at start. Nothing
 * is displayed or stored here: the boxes are returned as data, and the caller shows them in order
 * and acts on an answer.
 */
#include "Outcome.h"

#include "BoxTexts.h"

namespace ombrix {

int ExitCodeOf(InstallStatus status) {
    switch (status) {
    case InstallStatus::Installed:
        return ExitDone;
    case InstallStatus::NotGameFolder:
    case InstallStatus::WrongRelease:
    case InstallStatus::NewerPatch: // a script never goes back to an older patch
        return ExitNotForThisFolder;
    case InstallStatus::NotRestored:
        return ExitFailedNotRestored;
    case InstallStatus::AnotherCopy:
        return ExitAnotherCopy;
    case InstallStatus::NothingToRestore:
        return ExitNothingToRestore;
    case InstallStatus::Untrusted:
        return ExitUntrusted;
    // Damaged payload, failed write, read-only file, link, missing rights and an unusable journal
    // or backup all give 3; the log's status name tells them apart. A status added without a case
    // gives 3 too.
    default:
        return ExitFailedUnchanged;
    }
}

// There is no default label, so a compiler that checks switches over enums can warn about a status
// left out. The strings are literals and need no freeing.
const char* StatusName(InstallStatus status) {
    switch (status) {
    case InstallStatus::Installed: return "done";
    case InstallStatus::NotGameFolder: return "not the game's folder";
    case InstallStatus::PayloadDamaged: return "installer damaged";
    case InstallStatus::WriteFailed: return "write failed";
    case InstallStatus::ReadOnly: return "read-only game file";
    case InstallStatus::Link: return "a link where a file or folder was expected";
    case InstallStatus::NotRestored: return "failed, folder not put back";
    case InstallStatus::AnotherCopy: return "another copy is installing";
    case InstallStatus::NoRights: return "no right to create files";
    case InstallStatus::JournalUnreadable: return "journal unreadable";
    case InstallStatus::JournalForeign: return "journal of another format";
    case InstallStatus::NothingToRestore: return "nothing to restore";
    case InstallStatus::BackupUnreadable: return "backup folder not as installed";
    case InstallStatus::WrongRelease: return "game release not supported";
    case InstallStatus::NewerPatch: return "a newer patch is installed";
    case InstallStatus::Untrusted: return "journal or manifest names places the installer never uses";
    }
    return "unknown";
}

Box RestoreQuestionBox() {
    return {RestoreQuestion, InstallerCaption, Box::Icon::Question, true};
}

// A status not listed counts as right, so a new one that can leave a journal or half-done work
// behind must be added to the false group. A needless false only costs another look at the folder.
bool LeavesFolderRight(InstallStatus status) {
    switch (status) {
    case InstallStatus::NotRestored:       // its journal stays for the next start
    case InstallStatus::AnotherCopy:       // which may die half-way
    case InstallStatus::JournalUnreadable: // kept as it is
    case InstallStatus::JournalForeign:
    case InstallStatus::Untrusted:
    case InstallStatus::Link:              // perhaps where the run's folder goes
        return false;
    default:
        return true;
    }
}

std::vector<Box> BoxesOf(RunKind kind, const InstallResult& result,
                         const std::function<std::wstring(std::uint32_t)>& reasonOf) {
    using Icon = Box::Icon;
    const auto failure = [&](Icon icon, const std::wstring& before = {}) {
        return std::vector<Box>{
            {before + FailureText(result, reasonOf(result.error)), InstallerCaption, icon}};
    };
    // The recovery and restore cases return on every path; only an installation leaves this switch
    // and reaches the one below.
    switch (kind) {
    case RunKind::StartRecovery:
        switch (result.status) {
        case InstallStatus::Installed:
            return {};
        case InstallStatus::AnotherCopy:
            // Not this copy's business: the other one is at work in the folder.
            return failure(Icon::Warning);
        // These go without InterruptedText: a link or a journal that cannot be read, recognised or
        // accepted does not prove that an earlier run was cut off, which that text states as fact.
        case InstallStatus::JournalUnreadable:
        case InstallStatus::JournalForeign:
        case InstallStatus::Untrusted:
        case InstallStatus::Link:
            return failure(Icon::Error);
        default:
            return failure(Icon::Error, InterruptedText);
        }
    case RunKind::Restore:
        switch (result.status) {
        case InstallStatus::Installed: {
            std::vector<Box> boxes{{RestoredText, InstallerCaption, Icon::Information}};
            // The restore still counts as done, so the leftover is a second box, a warning with
            // its own error code.
            if (!result.leftover.empty()) {
                boxes.push_back({RestoreLeftoverText(result, reasonOf(result.leftoverError)),
                                 InstallerCaption, Icon::Warning});
            }
            return boxes;
        }
        case InstallStatus::NothingToRestore:
            return {{NothingToRestoreText, InstallerCaption, Icon::Information}};
        default:
            return failure(Icon::Error);
        }
    case RunKind::Install:
        break;
    }
    switch (result.status) {
    case InstallStatus::Installed: {
        std::vector<Box> boxes{{InstalledText, InstallerCaption, Icon::Information}};
        if (!result.leftover.empty()) {
            boxes.push_back({LeftoverText(result, reasonOf(result.leftoverError)),
                             InstallerCaption, Icon::Warning});
        }
        return boxes;
    }
    case InstallStatus::WrongRelease:
        return {{WrongReleaseText(result), FolderCheckCaption, Icon::Error}};
    // The one outcome box that asks: the caller has to take the player's yes or no, whereas
    // ExitCodeOf treats this status as final.
    case InstallStatus::NewerPatch:
        return {{NewerPatchQuestion(result), InstallerCaption, Icon::Warning, true}};
    case InstallStatus::NotGameFolder:
        return {{PlaceInGameFolder, FolderCheckCaption, Icon::Error}};
    case InstallStatus::PayloadDamaged:
        return {{PayloadDamagedText, InstallerCaption, Icon::Error}};
    default:
        return failure(Icon::Error);
    }
}

} // namespace ombrix
