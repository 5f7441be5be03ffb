// Plain rules of the window layer: the error display's full stop, the layout
// scaling and mnemonics.
#include "ui/FormRules.h"

#include <gtest/gtest.h>

namespace forms {
namespace {

TEST(ErrorDisplay, FullStopAfterCharactersAboveDot) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L""},
        {L"ストリームへの書き込みエラー", L"ストリームへの書き込みエラー."},
        {L"ファイル C:\\a.ini を作成できません", L"ファイル C:\\a.ini を作成できません."},
        {L"error 5", L"error 5."},
        {L"path:", L"path:."},
        {L"Done/", L"Done/."},
        {L"done.", L"done."},
        {L"stop!", L"stop!"},
        {L"(x)", L"(x)"},
        {L"trailing ", L"trailing "},
        {L"comma,", L"comma,"},
        {L"dash-", L"dash-"},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(WithFullStop(message), shown);
    }
}

TEST(Layout, FontFollowsScreenThenLayoutFollowsTextHeight) {
    EXPECT_EQ(FontHeightForScreen(-12, 96), -12);
    EXPECT_EQ(FontHeightForScreen(-12, 120), -15);
    EXPECT_EQ(FontHeightForScreen(-12, 144), -18);
    // 12 * 108 / 96 = 13.5: rounded away from zero.
    EXPECT_EQ(FontHeightForScreen(-12, 108), -14);

    EXPECT_EQ(ScaleToTextHeight(777, 12), 777);
    EXPECT_EQ(ScaleToTextHeight(777, 16), 1036);
    EXPECT_EQ(ScaleToTextHeight(168, 17), 238);
    EXPECT_EQ(ScaleToTextHeight(25, 15), 31);  // 31.25
    EXPECT_EQ(ScaleToTextHeight(97, 18), 146); // 145.5
    EXPECT_EQ(ScaleToTextHeight(0, 17), 0);
}

TEST(Mnemonics, SingleAmpersandMarksTheKey) {
    EXPECT_EQ(MnemonicOf(L"変更(&X)"), L'X');
    EXPECT_EQ(MnemonicOf(L"閉じる(&c)"), L'C');
    EXPECT_EQ(MnemonicOf(L"A&&B"), 0);
    EXPECT_EQ(MnemonicOf(L"A&&B&d"), L'D');
    EXPECT_EQ(MnemonicOf(L"no mnemonic"), 0);
    EXPECT_EQ(MnemonicOf(L"trailing&"), 0);
}

} // namespace
} // namespace forms
