// The platform's plain rules: names read from places the programs do not own
// (what stays inside the folder it is joined to, and what Windows would take
// for something else), and the text forms.
#include "Names.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Names, OnlyPlainRelativeNamesStayInsideTheFolder) {
    struct Case {
        const wchar_t* name;
        bool confined; // with at most two components
    };
    const Case cases[] = {
        {L"ver", true},
        {L"patch.xp3", true},
        {L"汉化说明.txt", true},
        {L"ombrix-install.files\\ver.old", true},
        {L"汉化补丁备份\\备份清单.txt", true},
        {L"a\\b\\c", false}, // deeper than asked for
        {L"", false},
        {L"..\\ver", false},
        {L"ombrix-install.files\\..\\..\\x", false},
        {L".", false},
        {L"\\Windows\\win.ini", false},   // the drive's root
        {L"\\\\server\\share\\x", false}, // a network path
        {L"C:\\x", false},
        {L"C:x", false},                  // the drive's current folder
        {L"ver:stream", false},
        {L"ver::$DATA", false},
        {L"a/b", false},
        {L"a\\\\b", false}, // an empty component
        {L"a\\", false},
        {L"ver.", false},  // Windows drops the dot: another file
        {L"ver ", false},
        {L"CON", false},
        {L"nul.txt", false},
        {L"Com1", false},
        {L"LPT9.log", false},
        {L"COM\u00B9", false},
        {L"CONOUT$", false},
        {L"AUX .x", false},
        {L"COM0", true}, // not a device
        {L"CONSOLE", true},
        {L"a\x01" L"b", false},
        {L"wild*", false},
        {L"q?", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsConfinedName(c.name, 2), c.confined) << Utf8Of(c.name);
    }
    EXPECT_FALSE(IsConfinedName(L"汉化补丁备份\\ver", 1));
}

TEST(Text, Utf8RoundTripsAndRefusesWhatIsNotUtf8) {
    for (const std::wstring name : {L"ver", L"汉化说明.txt", L"\U0001F600.txt", L""}) {
        EXPECT_EQ(WideOfUtf8(Utf8Of(name)), name);
    }
    EXPECT_EQ(Utf8Of(L"汉"), "\xE6\xB1\x89");
    EXPECT_EQ(WideOfUtf8("\xE6\xB1"), L"");  // cut off
    EXPECT_EQ(WideOfUtf8("\xFF" "a"), L"");   // no UTF-8 lead byte
    EXPECT_EQ(WideOfUtf8("a\x80"), L"");      // a stray continuation byte
}

TEST(Text, OnOneLineQuotesAndEscapesWhatWouldBreakALine) {
    EXPECT_EQ(OnOneLine(L"Sarneth\r\nKelvara\r\n1.0 type B"),
              L"\"Sarneth\\r\\nKelvara\\r\\n1.0 type B\"");
    EXPECT_EQ(OnOneLine(L"a\"b\\c\td\x01\x7f汉"), L"\"a\\\"b\\\\c\\td\\x01\\x7f汉\"");
    EXPECT_EQ(OnOneLine(L""), L"\"\"");
}

} // namespace
} // namespace platform
