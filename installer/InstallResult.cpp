#include "InstallResult.h"

namespace ombrix {

std::wstring FailureText(const InstallResult& result, const std::wstring& reason) {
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
    case InstallStatus::NotRestored:
        // Never "unchanged": the player is told which file lacks what, and where
        // it is, so that nothing is lost by a hasty clean-up.
        return L"安装未能完成，游戏目录也未能完全恢复原状。\n\n文件：" + result.file +
               (result.keptAt.empty() ? L"\n（该文件未能删除）"
                                      : L"\n其原内容保存在：" + result.keptAt) +
               L"\n\n原因：" + reason +
               L"\n\n请关闭正在使用游戏目录中文件的程序（例如游戏本身），然后重新运行安装程序："
               L"它会在启动时自动完成恢复。";
    default:
        return L"无法写入文件：\n" + result.file + L"\n\n原因：" + reason + unchanged +
               L"请关闭正在使用该文件的程序（例如游戏本身），"
               L"确认对游戏目录有写入权限且磁盘空间充足后，再点击安装。";
    }
}

} // namespace ombrix
