// Prints the messages Tavrel shows, one per line ("TEXT <TAB> message"), as the
// error display shows them, for the check of the players' guide
// (installer/tests/guide_texts_test.py). The varying parts are printed as the
// guide writes them: （パス）, （名前）, （Windows の説明）, N.
#include "Errors.h"
#include "Messages.h"
#include "ui/FormRules.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void Text(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        const auto u = static_cast<std::uint32_t>(c);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    std::printf("TEXT\t%s\n", out.c_str());
}

} // namespace

int main() {
    using namespace savetool;
    const std::wstring path = L"（パス）";
    Text(ChangedText);
    Text(forms::WithFullStop(EFOpenError(path).Message()));
    Text(forms::WithFullStop(EFCreateError(path).Message()));
    Text(forms::WithFullStop(EWriteError().Message()));
    // A failed system call: what failed, the system's text and the code, which
    // stands in for the guide's N.
    std::wstring failed = forms::WithFullStop(forms::SystemErrorMessage(
        L"ウィンドウ （名前） を作成できません", 987654, L"（Windows の説明）\r\n"));
    failed.replace(failed.find(L"987654"), 6, L"N");
    Text(failed);
    return 0;
}
