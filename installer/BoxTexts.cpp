/*
 * Holds the Chinese wording of the installer's boxes as constant strings, without any logic.
 */
#include "BoxTexts.h"

namespace ombrix {

const wchar_t InstallerCaption[] = L"安装程序";
const wchar_t StartNoticeCaption[] = L"安装运行提示";
const wchar_t FolderCheckCaption[] = L"安装检测";

const wchar_t PlaceInGameFolder[] = L"请将安装程序放置于游戏目录下。";
const wchar_t PayloadDamagedText[] = L"安装程序已损坏：内置的补丁文件校验失败。\n\n"
                                     L"游戏目录未作任何更改。请重新下载安装程序后再试。";
const wchar_t InstalledText[] = L"安装完成！";
// Ends in an empty line so that the failure's text put after it starts its own paragraph.
const wchar_t InterruptedText[] = L"上次安装被中断。\n\n";
const wchar_t OutOfMemoryText[] = L"内存不足，操作未完成。";
const wchar_t UnexpectedErrorText[] = L"发生意外错误，操作未完成。";

const wchar_t BackgroundPictureName[] = L"背景图片";
const wchar_t ButtonPictureName[] = L"按钮图片";
const wchar_t HoverButtonPictureName[] = L"按钮图片（鼠标悬停时）";

} // namespace ombrix
