// Plain rules of the window layer: the error display's full stop, the layout
// scaling and mnemonics.
#include "Errors.h"
#include "ui/FormRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace forms {
namespace {

// A full stop is added only when the last character's code is above the dot's, 0x2E. The slash
// (0x2F) and kana therefore get one, while the hyphen (0x2D), the closing bracket, the space and
// the dot itself do not. An empty message stays empty.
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

// The system's text follows a colon and the code stands in brackets. The text first loses its
// trailing blanks and line break, so one made of a space and CR LF counts as none and the colon
// goes with it.
TEST(ErrorDisplay, ASystemFailureNamesWhatFailedAndTheSystemsReason) {
    struct Case {
        unsigned long code;
        std::wstring systemText;
        std::wstring message;
    };
    const Case cases[] = {
        {1410, L"クラスは既に存在します。\r\n",
         L"ウィンドウクラス X を登録できません: クラスは既に存在します。 (エラー 1410)"},
        {8, L"Not enough memory resources are available to process this command.\r\n",
         L"ウィンドウクラス X を登録できません: Not enough memory resources are available to "
         L"process this command. (エラー 8)"},
        // A code the system has no text for.
        {0x2FFF, L"", L"ウィンドウクラス X を登録できません (エラー 12287)"},
        {1410, L" \r\n", L"ウィンドウクラス X を登録できません (エラー 1410)"},
        // The call left no code: what failed is all there is to say.
        {0, L"The operation completed successfully.\r\n", L"ウィンドウクラス X を登録できません"},
    };
    for (const Case& c : cases) {
        const std::wstring message =
            SystemErrorMessage(L"ウィンドウクラス X を登録できません", c.code, c.systemText);
        EXPECT_EQ(message, c.message);
        // The display adds no full stop after the code.
        EXPECT_EQ(WithFullStop(message).back(), c.code == 0 ? L'.' : L')');
    }
}

TEST(ErrorDisplay, EveryThrownTextIsShownAndOnlyObjectsWithoutTextAreEmpty) {
    // The angle brackets mark each text that went through decode, so the cases show that narrow
    // texts are decoded and wide ones are passed on unchanged.
    const auto decode = [](std::string_view bytes) {
        return L"<" + std::wstring(bytes.begin(), bytes.end()) + L">";
    };
    const auto messageOf = [&](const std::function<void()>& raise) {
        try {
            raise();
        } catch (...) {
            // CurrentErrorMessage is given only the decoder and has to find the exception itself,
            // which works only while a handler is running.
            return CurrentErrorMessage(decode);
        }
        return std::wstring(L"nothing thrown");
    };
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::wstring message;
    };
    // The display shows a file error's message alone: the step and the code it
    // carries are not the player's text.
    const Case cases[] = {
        {"create error", [] { throw savetool::EFCreateError(L"C:\\g\\game.ini", "hold", 32); },
         L"ファイル C:\\g\\game.ini を作成できません"},
        {"open error", [] { throw savetool::EFOpenError(L"C:\\g\\Tavrel", "open", 5); },
         L"ファイル C:\\g\\Tavrel は開けません"},
        {"write error", [] { throw savetool::EWriteError("write", 112); },
         L"ストリームへの書き込みエラー"},
        {"empty Exception", [] { throw savetool::Exception(L""); }, L""},
        {"logic_error", [] { throw std::logic_error("vector::_M_range_check"); },
         L"<vector::_M_range_check>"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, L"<std::bad_alloc>"},
        {"wide string", [] { throw std::wstring(L"テキスト"); }, L"テキスト"},
        {"wide literal", [] { throw L"テキスト"; }, L"テキスト"},
        {"narrow string", [] { throw std::string("text"); }, L"<text>"},
        {"narrow literal", [] { throw "text"; }, L"<text>"},
        {"int", [] { throw 5; }, L""},
        {"struct without text", [] { throw Case{}; }, L""},
    };
    // The bad_alloc case expects the what() text of libstdc++; another standard library may word
    // it differently.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf(c.raise), c.message);
    }
}

TEST(Layout, FontFollowsScreenThenLayoutFollowsTextHeight) {
    // Heights are negative, as GDI takes a character height, and scale by dpi / 96: -12 * 120 / 96
    // = -15.
    EXPECT_EQ(FontHeightForScreen(-12, 96), -12);
    EXPECT_EQ(FontHeightForScreen(-12, 120), -15);
    EXPECT_EQ(FontHeightForScreen(-12, 144), -18);
    // 12 * 108 / 96 = 13.5: rounded away from zero.
    EXPECT_EQ(FontHeightForScreen(-12, 108), -14);

    // Lengths belong to a text height of 12 and scale by height / 12, rounded to the nearest whole
    // number: 777 * 16 / 12 = 1036, and 97 * 18 / 12 = 145.5 gives 146.
    EXPECT_EQ(ScaleToTextHeight(777, 12), 777);
    EXPECT_EQ(ScaleToTextHeight(777, 16), 1036);
    EXPECT_EQ(ScaleToTextHeight(168, 17), 238);
    EXPECT_EQ(ScaleToTextHeight(25, 15), 31);  // 31.25
    EXPECT_EQ(ScaleToTextHeight(97, 18), 146); // 145.5
    EXPECT_EQ(ScaleToTextHeight(0, 17), 0);
}

// The key comes back in upper case, c as C. The result is 0 when there is none, also when the
// ampersand is the last character.
TEST(Mnemonics, SingleAmpersandMarksTheKey) {
    EXPECT_EQ(MnemonicOf(L"変更(&X)"), L'X');
    EXPECT_EQ(MnemonicOf(L"閉じる(&c)"), L'C');
    // The two ampersands have to be passed over as a pair; taken one by one, the second would make
    // B the key.
    EXPECT_EQ(MnemonicOf(L"A&&B"), 0);
    EXPECT_EQ(MnemonicOf(L"A&&B&d"), L'D');
    EXPECT_EQ(MnemonicOf(L"no mnemonic"), 0);
    EXPECT_EQ(MnemonicOf(L"trailing&"), 0);
}

} // namespace
} // namespace forms
