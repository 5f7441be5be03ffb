#include "InstallerRules.h"

namespace ombrix {

const wchar_t ReadmeName[] = L"汉化说明.txt";

std::wstring DeriveGameFolder(const std::wstring& modulePath) {
    const std::size_t last = modulePath.rfind(L'\\');
    return last == std::wstring::npos ? std::wstring() : modulePath.substr(0, last + 1);
}

std::wstring BuildNotepadCommand(const std::wstring& gameFolder) {
    return L"Notepad.exe " + gameFolder + ReadmeName;
}

namespace {

// A first line that no other file starts with, and a version for later formats.
constexpr std::string_view JournalHeading = "Ombrix installation journal 1\r\n";

} // namespace

std::string JournalText(const PayloadFlags& existed) {
    std::string text(JournalHeading);
    for (const bool flag : existed) {
        text += flag ? '1' : '0';
    }
    return text + "\r\n";
}

std::optional<PayloadFlags> ParseJournal(std::string_view text) {
    if (text.substr(0, JournalHeading.size()) != JournalHeading) {
        return std::nullopt;
    }
    text.remove_prefix(JournalHeading.size());
    if (text.size() != PayloadCount + 2 || text.substr(PayloadCount) != "\r\n") {
        return std::nullopt;
    }
    PayloadFlags existed{};
    for (std::size_t i = 0; i < PayloadCount; ++i) {
        if (text[i] != '0' && text[i] != '1') {
            return std::nullopt;
        }
        existed[i] = text[i] == '1';
    }
    return existed;
}

} // namespace ombrix
