/*
 * Builds the Chinese wording of the message boxes: constants for texts that never vary, and
 * functions that splice a file, version or error reason into the rest. The functions only return
 * strings; icons, display and the lookup of system messages are left to the callers. ReasonText
 * usually comes first, and its result is passed as `reason` into FailureText or a leftover text.
 * Many texts state what became of the game folder, so each fits only its own outcome.
 */
#include "BoxTexts.h"

#include <cwchar>

namespace ombrix {


const wchar_t InstallerCaption[] = L"安装程序";
const wchar_t StartNoticeCaption[] = L"安装运行提示";
const wchar_t FolderCheckCaption[] = L"安装检测";

const wchar_t PlaceInGameFolder[] = L"请将安装程序放置于游戏目录下。";
const wchar_t PayloadDamagedText[] = L"安装程序已损坏：内置的补丁文件校验失败。\n\n"
                                     L"游戏目录未作任何更改。请重新下载安装程序后再试。";
const wchar_t InstalledText[] = L"安装完成！";
const wchar_t InterruptedText[] = L"上次安装被中断。\n\n";
const wchar_t OutOfMemoryText[] = L"内存不足，操作未完成。";
const wchar_t UnexpectedErrorText[] = L"发生意外错误，操作未完成。";

// PictureFailureText puts these names into the middle of its first sentence, so each has to be a
// bare noun phrase without closing punctuation.
const wchar_t BackgroundPictureName[] = L"背景图片";
const wchar_t ButtonPictureName[] = L"按钮图片";
const wchar_t HoverButtonPictureName[] = L"按钮图片（鼠标悬停时）";


// The code is printed in decimal: code 5 ends the text with “（错误代码 5）”. With an empty system
// message that bracket is all the player gets.
std::wstring ReasonText(const std::wstring& systemMessage, std::uint32_t code) {
    return systemMessage + L"（错误代码 " + std::to_wstring(code) + L"）";
}

std::wstring FailureText(const InstallResult& result, const std::wstring& reason) {
    // Brings its own blank line in front. NotRestored leaves it out because it would be untrue
    // there; the two journal cases say it in their own words.
    const std::wstring unchanged = L"\n\n游戏目录未作任何更改。";
    switch (result.status) {
    case InstallStatus::ReadOnly:
        return L"以下文件为只读文件，安装程序不会替换它：\n" + result.file +
               L"\n\n请在资源管理器中右键单击该文件，选择“属性”，取消勾选“只读”，"
               L"然后再点击安装。" +
               unchanged;
    case InstallStatus::Link:
        return L"以下文件或文件夹是指向其他位置的链接（符号链接或目录联接）：\n" + result.file +
               L"\n\n安装程序不会通过链接读取、写入、移动或删除任何东西。"
               L"请删除该链接（若它是游戏文件，请用文件本身替换它）后再运行安装程序。" +
               unchanged;
    case InstallStatus::Untrusted:
        return L"游戏目录中的以下记录文件提到了游戏目录以外的位置或不能使用的文件名：\n" +
               result.file +
               L"\n\n它不是本安装程序留下的记录。安装程序不信任它，不按它作任何更改，"
               L"并保留该文件。" +
               unchanged +
               L"\n\n请检查游戏目录：确认游戏文件完好后，可以删除该文件，然后再运行安装程序。";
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
    case InstallStatus::JournalUnreadable:
        return L"无法读取上次安装留下的记录文件：\n" + result.file + L"\n\n原因：" + reason +
               L"\n\n上次安装可能被中断，安装程序无法判断游戏目录处于什么状态，因此不作任何更改，"
               L"并保留该记录文件。请关闭可能正在使用它的程序后重新运行安装程序"
               L"（若提示权限不足，请以管理员身份运行）。";
    // Here the journal is not recognised rather than unreadable, so there is no system error to
    // quote and `reason` goes unused.
    case InstallStatus::JournalForeign:
        return L"游戏目录中有一个本安装程序无法识别的安装记录文件：\n" + result.file +
               L"\n\n它可能由其他版本的安装程序留下：那次安装可能被中断了。"
               L"安装程序不作任何更改，并保留该文件。\n\n"
               L"请先运行留下该文件的那个版本的安装程序，它会在启动时完成恢复；"
               L"然后再运行本安装程序。";
    case InstallStatus::BackupUnreadable:
        return L"游戏目录中的备份文件夹与安装时记录的不一致：\n" + result.file +
               L"\n\n原因：" + reason +
               L"\n\n安装程序无法确定哪些是游戏的原始文件，因此不作任何更改。"
               L"请不要手动修改“汉化补丁备份”文件夹；若它已损坏，请重新安装游戏。" +
               unchanged;
    // Words a failed write. A status added to the enum without a case here also ends up in this
    // branch and tells the player that the folder is unchanged.
    default:
        return L"无法写入文件：\n" + result.file + L"\n\n原因：" + reason + unchanged +
               L"请关闭正在使用该文件的程序（例如游戏本身），"
               L"确认对游戏目录有写入权限且磁盘空间充足后，再点击安装。";
    }
}

const wchar_t RestoreQuestion[] =
    L"要恢复安装汉化补丁之前的游戏文件吗？\n\n"
    L"补丁替换过的文件将换回原来的文件，补丁添加的文件将被删除，"
    L"“汉化补丁备份”文件夹也将被删除。";
const wchar_t RestoredText[] = L"已恢复安装汉化补丁之前的游戏文件。";
const wchar_t NothingToRestoreText[] =
    L"没有可恢复的文件：游戏目录中没有“汉化补丁备份”文件夹。\n\n"
    L"补丁可能尚未安装，或者已经恢复过了。游戏目录未作任何更改。";

std::wstring WrongReleaseText(const InstallResult& result) {
    // Updating the game is the way out only when the game is older; a game
    // newer than the patch needs another patch.
    const wchar_t* what = L"\n\n请安装本补丁适用的游戏版本，或下载适用于你的游戏版本的补丁。";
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

// `found` is the version already installed and `expected` this installer's own: 1.2 and 1.1 ask
// whether v1.1 may replace v1.2. The “v” is added here, so the fields must come without it.
std::wstring NewerPatchQuestion(const InstallResult& result) {
    return L"游戏目录中已安装更新版本的汉化补丁（v" + result.found + L"），本安装程序的版本为 v" +
           result.expected + L"。\n\n要用旧版本的补丁替换它吗？";
}

// `reason` must be made from `leftoverError`, not `error`: the restore itself succeeded, and only
// the removal of `leftover` failed.
std::wstring RestoreLeftoverText(const InstallResult& result, const std::wstring& reason) {
    return L"已恢复安装汉化补丁之前的游戏文件，但以下文件或文件夹未能删除：\n" + result.leftover +
           L"\n\n原因：" + reason + L"\n\n它不影响游戏。下次运行安装程序时会再次尝试删除，"
           L"也可以在关闭游戏后手动删除。";
}

std::wstring UnknownArgumentText(const std::wstring& argument) {
    return L"未知的命令行参数：" + argument +
           L"\n\n可用的参数：/S（静默安装）、/restore（恢复安装前的文件）、"
           L"/LOG=日志文件路径。\n\n游戏目录未作任何更改。";
}

std::wstring UnusableLogText(const std::wstring& logPath, const std::wstring& name) {
    return L"日志文件不能写在这里：\n" + logPath + L"\n\n它会覆盖安装程序要读取、写入或保留的“" + name +
           L"”。请把日志写到游戏目录以外的地方，例如 /LOG=C:\\ombrix.log。\n\n游戏目录未作任何更改。";
}

// Promises that the restore goes on, so it suits only a restore that does continue;
// UnusableLogText instead says that nothing was changed.
std::wstring LogNotCreatedText(const std::wstring& logPath, const std::wstring& reason) {
    return L"无法创建日志文件：\n" + logPath + L"\n\n原因：" + reason +
           L"\n\n恢复将照常进行，只是不写日志。";
}

std::wstring LeftoverText(const InstallResult& result, const std::wstring& reason) {
    return L"补丁已安装完成，但安装程序自己的临时文件未能删除：\n" + result.leftover +
           L"\n\n原因：" + reason + L"\n\n它不影响游戏。下次运行安装程序时会再次尝试删除，"
           L"也可以在关闭游戏后手动删除。";
}

// `systemReason` has to be the bare system message, not the result of ReasonText, because the code
// is appended here and would otherwise appear twice.
std::wstring PictureFailureText(const std::wstring& pictureName, const PictureFailure& failure,
                                const std::wstring& systemReason) {
    wchar_t code[16];
    // The size is counted in characters, not bytes. “0x” and eight digits, as in 0x80004005, take
    // 11 with the terminator, so 16 are enough.
    swprintf(code, sizeof code / sizeof code[0], L"0x%08X", static_cast<unsigned>(failure.code));
    return L"无法显示安装程序的" + pictureName + L"（PNG 资源 " +
           std::to_wstring(failure.resourceId) + L"）。\n\n原因：" + systemReason + L"（错误代码 " +
           code + L"）" +
           L"\n\n窗口以纯色代替该图片；安装按钮仍在窗口右下方，可以照常安装。"
           L"若要看到原图片，请重新下载安装程序。";
}

} // namespace ombrix
