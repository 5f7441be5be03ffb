/*
 * Turns an InstallResult into what is shown or returned: Chinese message texts for the player, a
 * process exit code and a short English name for the status. The functions share no state, touch
 * no files and can be called in any order. Each picks its wording by status or pastes in the
 * result's fields as they stand, so the code that fills a result must set the fields its text
 * uses. The system error arrives already worded, as `reason`.
 */
#include "InstallResult.h"

#include "Backup.h"

namespace ombrix {

std::wstring FailureText(const InstallResult& result, const std::wstring& reason) {
    // Append this only where the folder is as the run found it. It brings its own blank line, so
    // it can follow a finished sentence directly.
    const std::wstring unchanged = L"\n\n游戏目录未作任何更改。";
    switch (result.status) {
    case InstallStatus::ReadOnly:
        return L"以下文件为只读文件，安装程序不会替换它：\n" + result.file +
               L"\n\n请在资源管理器中右键单击该文件，选择“属性”，取消勾选“只读”，"
               L"然后再点击安装。" +
               unchanged;
    case InstallStatus::Link:
        return L"以下文件是指向其他位置的链接，安装程序不会替换或移动它：\n" + result.file +
               L"\n\n请用文件本身替换该链接（或删除该链接）后再点击安装。" + unchanged;
    // An empty `keptAt` means there is no former content to point to, only a file that could not
    // be deleted.
    case InstallStatus::NotRestored:
        // Never "unchanged": the player is told which file lacks what, and where
        // it is, so that nothing is lost by a hasty clean-up.
        return L"安装未能完成，游戏目录也未能完全恢复原状。\n\n文件：" + result.file +
               (result.keptAt.empty() ? L"\n（该文件未能删除）"
                                      : L"\n其原内容保存在：" + result.keptAt) +
               L"\n\n原因：" + reason +
               L"\n\n请关闭正在使用游戏目录中文件的程序（例如游戏本身），然后重新运行安装程序："
               L"它会在启动时自动完成恢复。";
    case InstallStatus::AnotherCopy:
        return L"另一个安装程序正在向这个游戏目录安装补丁。\n\n"
               L"请等它结束后再运行本安装程序（不要同时运行两个安装程序）。" +
               unchanged;
    case InstallStatus::NoRights:
        return L"没有在游戏目录中创建文件的权限：\n" + result.file + L"\n\n原因：" + reason +
               L"\n\n游戏安装在“Program Files”等受保护的文件夹中时，请右键单击安装程序，"
               L"选择“以管理员身份运行”，然后再点击安装。" +
               unchanged;
    // The shared `unchanged` sentence is left out: this run changes nothing, but an earlier one
    // may have stopped half-way. The record stays because recovery depends on it.
    case InstallStatus::JournalUnreadable:
        return L"无法读取上次安装留下的记录文件：\n" + result.file + L"\n\n原因：" + reason +
               L"\n\n上次安装可能被中断，安装程序无法判断游戏目录处于什么状态，因此不作任何更改，"
               L"并保留该记录文件。请关闭可能正在使用它的程序后重新运行安装程序"
               L"（若提示权限不足，请以管理员身份运行）。";
    case InstallStatus::JournalForeign:
        return L"游戏目录中有一个本安装程序无法识别的安装记录文件：\n" + result.file +
               L"\n\n它可能由其他版本的安装程序留下：那次安装可能被中断了。"
               L"安装程序不作任何更改，并保留该文件。\n\n"
               L"请先运行留下该文件的那个版本的安装程序，它会在启动时完成恢复；"
               L"然后再运行本安装程序。";
    // ReadBackup gives this for a non-empty folder without a manifest or a manifest it cannot read
    // or parse, RestoreFormerFiles for a kept file that is missing. The folder's name is spelled
    // out in the text, not taken from BackupFolderName, so renaming the folder means editing the
    // literals too.
    case InstallStatus::BackupUnreadable:
        return L"游戏目录中的备份文件夹与安装时记录的不一致：\n" + result.file +
               L"\n\n原因：" + reason +
               L"\n\n安装程序无法确定哪些是游戏的原始文件，因此不作任何更改。"
               L"请不要手动修改“汉化补丁备份”文件夹；若它已损坏，请重新安装游戏。" +
               unchanged;
    // A status without its own case is told as a failed write with the folder unchanged. A new
    // status for which that is untrue needs a case above.
    default:
        return L"无法写入文件：\n" + result.file + L"\n\n原因：" + reason + unchanged +
               L"请关闭正在使用该文件的程序（例如游戏本身），"
               L"确认对游戏目录有写入权限且磁盘空间充足后，再点击安装。";
    }
}

// These are the effects RestoreFormerFiles plans: kept files take their names back, added files
// go, and the backup folder is removed.
const wchar_t RestoreQuestion[] =
    L"要恢复安装汉化补丁之前的游戏文件吗？\n\n"
    L"补丁替换过的文件将换回原来的文件，补丁添加的文件将被删除，"
    L"“汉化补丁备份”文件夹也将被删除。";
const wchar_t RestoredText[] = L"已恢复安装汉化补丁之前的游戏文件。";
const wchar_t NothingToRestoreText[] =
    L"没有可恢复的文件：游戏目录中没有“汉化补丁备份”文件夹。\n\n"
    L"补丁可能尚未安装，或者已经恢复过了。游戏目录未作任何更改。";

// `expected` may hold several version texts, which CheckRelease joins with blank lines.
std::wstring WrongReleaseText(const InstallResult& result) {
    // Updating the game is the way out only when the game is older; a game
    // newer than the patch needs another patch.
    const wchar_t* what = L"\n\n请安装本补丁适用的游戏版本，或下载适用于你的游戏版本的补丁。";
    // With any other age the neutral advice above stands, naming both ways out.
    if (result.age == ReleaseAge::Older) {
        what = L"\n\n你的游戏版本比本补丁适用的版本旧：请先将游戏更新到适用的版本，"
               L"或下载适用于你的游戏版本的补丁。";
    } else if (result.age == ReleaseAge::Newer) {
        what = L"\n\n你的游戏版本比本补丁适用的版本新：请下载适用于你的游戏版本的补丁"
               L"（可向汉化组询问），不必把游戏换回旧版本。";
    }
    return L"这个游戏目录中的游戏版本不是本补丁适用的版本。\n\n"
           L"游戏的 ver 文件内容为：\n" +
           result.found + L"\n\n本补丁适用于：\n" + result.expected + what +
           L"游戏目录未作任何更改。";
}

// `found` is the version in the backup's manifest, `expected` this installer's own. CheckRelease
// skips the comparison when `allowOlder` is set.
std::wstring NewerPatchQuestion(const InstallResult& result) {
    return L"游戏目录中已安装更新版本的汉化补丁（v" + result.found + L"），本安装程序的版本为 v" +
           result.expected + L"。\n\n要用旧版本的补丁替换它吗？";
}

std::wstring RestoreLeftoverText(const InstallResult& result, const std::wstring& reason) {
    return L"已恢复安装汉化补丁之前的游戏文件，但以下文件或文件夹未能删除：\n" + result.leftover +
           L"\n\n原因：" + reason + L"\n\n它不影响游戏。下次运行安装程序时会再次尝试删除，"
           L"也可以在关闭游戏后手动删除。";
}

// The switches are listed by hand, so a change to the accepted arguments has to be repeated here.
std::wstring UnknownArgumentText(const std::wstring& argument) {
    return L"未知的命令行参数：" + argument +
           L"\n\n可用的参数：/S（静默安装）、/restore（恢复安装前的文件）、"
           L"/LOG=日志文件路径。\n\n游戏目录未作任何更改。";
}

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
    // The remaining failures share one code, which promises that this run left the folder
    // unchanged.
    default:
        return ExitFailedUnchanged;
    }
}

// Without a default case, a compiler can warn when a new status has no name here. The line after
// the switch catches values outside the enumeration.
const char* StatusName(InstallStatus status) {
    switch (status) {
    case InstallStatus::Installed: return "done";
    case InstallStatus::NotGameFolder: return "not the game's folder";
    case InstallStatus::PayloadDamaged: return "installer damaged";
    case InstallStatus::WriteFailed: return "write failed";
    case InstallStatus::ReadOnly: return "read-only game file";
    case InstallStatus::Link: return "game file is a link";
    case InstallStatus::NotRestored: return "failed, folder not put back";
    case InstallStatus::AnotherCopy: return "another copy is installing";
    case InstallStatus::NoRights: return "no right to create files";
    case InstallStatus::JournalUnreadable: return "journal unreadable";
    case InstallStatus::JournalForeign: return "journal of another format";
    case InstallStatus::NothingToRestore: return "nothing to restore";
    case InstallStatus::BackupUnreadable: return "backup folder not as installed";
    case InstallStatus::WrongRelease: return "game release not supported";
    case InstallStatus::NewerPatch: return "a newer patch is installed";
    }
    return "unknown";
}

// The installation itself counts as done here; only the installer's own leftovers remain, so the
// text reassures rather than asking for another install.
std::wstring LeftoverText(const InstallResult& result, const std::wstring& reason) {
    return L"补丁已安装完成，但安装程序自己的临时文件未能删除：\n" + result.leftover +
           L"\n\n原因：" + reason + L"\n\n它不影响游戏。下次运行安装程序时会再次尝试删除，"
           L"也可以在关闭游戏后手动删除。";
}

} // namespace ombrix
