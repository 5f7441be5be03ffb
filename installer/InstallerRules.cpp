/*
 * Builds strings without touching files or windows: the folder taken from a module path is the
 * prefix BuildNotepadCommand puts before the readme's name.
 */
#include "InstallerRules.h"

#include <cwchar>

namespace ombrix {

const wchar_t ReadmeName[] = L"汉化说明.txt";

std::wstring DeriveGameFolder(const std::wstring& modulePath) {
    const std::size_t last = modulePath.rfind(L'\\');
    // The kept backslash lets callers append a name directly: "C:\Game\a.exe" has last = 7 and
    // yields the 8 characters "C:\Game\"; without a backslash the result is empty.
    return last == std::wstring::npos ? std::wstring() : modulePath.substr(0, last + 1);
}

std::wstring BuildNotepadCommand(const std::wstring& gameFolder) {
    return L"Notepad.exe " + gameFolder + ReadmeName;
}

std::wstring PictureFailureText(const std::wstring& pictureName, const PictureFailure& failure,
                                const std::wstring& systemReason) {
    // Needs 11 of the 16: "0x", eight digits and the terminator.
    wchar_t code[16];
    swprintf(code, sizeof code / sizeof code[0], L"0x%08X", static_cast<unsigned>(failure.code));
    return L"无法显示安装程序的" + pictureName + L"（PNG 资源 " +
           std::to_wstring(failure.resourceId) + L"）。\n\n原因：" + systemReason + L"（错误代码 " +
           code + L"）" +
           L"\n\n窗口以纯色代替该图片；安装按钮仍在窗口右下方，可以照常安装。"
           L"若要看到原图片，请重新下载安装程序。";
}

} // namespace ombrix
