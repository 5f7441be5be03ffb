// Prints the messages Tavrel shows, one per line ("TEXT <TAB> message"), as the
// error display shows them, for the check of the players' guide
// (installer/tests/guide_texts_test.py). The varying parts are printed as the
// guide writes them: （パス）, （名前）, （Windows の説明）, N.
#include "Errors.h"
#include "Messages.h"
#include "Text.h"
#include "ui/FormRules.h"

#include <cstdio>
#include <string>

namespace {

void Text(const std::wstring& text) {
    std::printf("TEXT\t%s\n", platform::Utf8Of(text).c_str());
}

} // namespace

int main() {
    using namespace savetool;
    const std::wstring path = L"（パス）";
    Text(ChangedText);
    Text(forms::WithFullStop(EFOpenError(path, "", 0).Message()));
    Text(forms::WithFullStop(EFCreateError(path, "", 0).Message()));
    Text(forms::WithFullStop(EWriteError("", 0).Message()));
    Text(forms::WithFullStop(ELinkError(path, "", 0).Message()));
    Text(forms::WithFullStop(EInUseError(path).Message()));
    // A failed system call: what failed, the system's text and the code, which
    // stands in for the guide's N.
    std::wstring failed = forms::WithFullStop(forms::SystemErrorMessage(
        L"ウィンドウ （名前） を作成できません", 987654, L"（Windows の説明）\r\n"));
    failed.replace(failed.find(L"987654"), 6, L"N");
    Text(failed);
    return 0;
}
