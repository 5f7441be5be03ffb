// Prints the text of every message box the installer can show, one per line,
// for the check of the players' guide (guide_texts_test.py):
//
//   BOX <TAB> caption <TAB> text     a box, its line breaks written as \n
//   NAME <TAB> text                  a text the guide has to name in quotes
//
// The parts that vary are printed as the guide writes them: （文件的完整路径）,
// （Windows 给出的原因）, N for a number, 0x........ for a code.
#include "BoxTexts.h"
#include "Text.h"
#include "InstallResult.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

namespace {

std::wstring Replaced(std::wstring text, const std::wstring& from, const std::wstring& to) {
    for (auto at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A box's text on one line: its line ends written as \n.
std::string Utf8(const std::wstring& text) {
    return platform::Utf8Of(Replaced(text, L"\n", L"\\n"));
}

std::set<std::wstring> printed;

void Box(const std::wstring& caption, const std::wstring& text) {
    if (printed.insert(caption + L'\t' + text).second) {
        std::printf("BOX\t%s\t%s\n", Utf8(caption).c_str(), Utf8(text).c_str());
    }
}

void Name(const std::wstring& text) {
    std::printf("NAME\t%s\n", Utf8(text).c_str());
}

} // namespace

int main() {
    using namespace ombrix;
    const std::wstring file = L"（文件的完整路径）";
    const std::wstring keptAt = L"（另一个文件的完整路径）";
    const std::wstring reason = L"（Windows 给出的原因）（错误代码 N）";

    Box(StartNoticeCaption, PlaceInGameFolder);
    Box(FolderCheckCaption, PlaceInGameFolder);
    Box(InstallerCaption, PayloadDamagedText);
    Box(InstallerCaption, InstalledText);
    Box(InstallerCaption, OutOfMemoryText);
    Box(InstallerCaption, UnexpectedErrorText);
    // Every status, also ones added after this was written: the same text
    // twice is printed once.
    for (int status = 0; status < 64; ++status) {
        for (const std::wstring& kept : {keptAt, std::wstring()}) {
            InstallResult result;
            result.status = static_cast<InstallStatus>(status);
            result.file = file;
            result.keptAt = kept;
            Box(InstallerCaption, FailureText(result, reason));
        }
    }
    InstallResult left;
    left.leftover = file;
    Box(InstallerCaption, LeftoverText(left, reason));
    Box(InstallerCaption, RestoreLeftoverText(left, reason));
    Box(InstallerCaption, RestoreQuestion);
    Box(InstallerCaption, RestoredText);
    Box(InstallerCaption, NothingToRestoreText);
    InstallResult release;
    release.found = L"（找到的内容）";
    release.expected = L"（适用的版本）";
    for (const ReleaseAge age : {ReleaseAge::Older, ReleaseAge::Newer, ReleaseAge::Unknown}) {
        release.age = age;
        Box(FolderCheckCaption, WrongReleaseText(release));
    }
    release.found = L"X.Y";
    release.expected = L"A.B";
    Box(InstallerCaption, NewerPatchQuestion(release));
    Box(InstallerCaption, UnknownArgumentText(L"（参数）"));
    Box(InstallerCaption, UnusableLogText(L"（日志文件的路径）", L"（文件名）"));
    Box(InstallerCaption, LogNotCreatedText(L"（日志文件的路径）", reason));
    Name(Replaced(InterruptedText, L"\n", L""));

    // A number and a code that no text holds otherwise stand in for N and the code.
    const PictureFailure failure{987654, 0x89ABCDEFu};
    const std::wstring picture =
        PictureFailureText(L"（图片名称）", failure, L"（Windows 给出的原因）");
    Box(InstallerCaption, Replaced(Replaced(picture, L"987654", L"N"), L"0x89ABCDEF", L"0x........"));
    for (const wchar_t* name : {BackgroundPictureName, ButtonPictureName, HoverButtonPictureName}) {
        Name(name);
    }
    return 0;
}
