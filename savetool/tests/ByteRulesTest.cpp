// The byte rules of the save-location files, on the host with the code page 932
// lead-byte table.
#include "ConfigText.h"
#include "Errors.h"
#include "Text.h"

#include <gtest/gtest.h>

namespace savetool {
namespace {

// ソ in code page 932: its second byte is a backslash.
const std::string So = "\x83\x5C";

struct PathCase {
    std::string path;
    // Ends with its separator, or with the drive colon in C:Tavrel.exe, so a file name can be
    // appended as it is. Empty when the path names no folder.
    std::string toolFolder;
    std::string withoutExtension;
};

// Both functions have to step over a lead byte and its trail byte as a pair. A scan byte by byte
// would end the folder of C:\Games\ソ after the ソ, leaving no file name. A dot counts only after
// the last separator, so C:\Game.v2\Tavrel stays whole.
TEST(PathRules, ToolFolderAndExtensionAreDoubleByteAware) {
    const PathCase cases[] = {
        {"C:\\Games\\Title\\Tavrel.exe", "C:\\Games\\Title\\", "C:\\Games\\Title\\Tavrel"},
        {"C:\\Game.v2\\Tavrel", "C:\\Game.v2\\", "C:\\Game.v2\\Tavrel"},
        {"C:\\a.b\\c.d.exe", "C:\\a.b\\", "C:\\a.b\\c.d"},
        {"Tavrel.exe", "", "Tavrel"},
        {"Tavrel", "", "Tavrel"},
        {"C:Tavrel.exe", "C:", "C:Tavrel"},
        {"C:.\\x", "C:.\\", "C:.\\x"},
        {"tool.", "", "tool"},
        // The 0x5C inside ソ is no separator: the folder ends at the real one.
        {"C:\\" + So + "\\Tavrel.exe", "C:\\" + So + "\\", "C:\\" + So + "\\Tavrel"},
        {"C:\\Games\\" + So, "C:\\Games\\", "C:\\Games\\" + So},
        {"C:\\x.y\\" + So, "C:\\x.y\\", "C:\\x.y\\" + So},
        // A lead byte at the very end has no trail byte to swallow.
        {"C:\\a\\\x83", "C:\\a\\", "C:\\a\\\x83"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToolFolderOf(c.path, IsCp932LeadByte), c.toolFolder) << c.path;
        EXPECT_EQ(WithoutExtension(c.path, IsCp932LeadByte), c.withoutExtension) << c.path;
    }
}

// The values sit on both sides of each edge: lead bytes run from 0x81 to 0x9F and from 0xE0 to
// 0xFC. The gap between holds single-byte characters such as half-width katakana; one taken for a
// lead byte would swallow the character after it.
TEST(PathRules, Cp932LeadByteRanges) {
    for (const int b : {0x81, 0x9F, 0xE0, 0xFC}) {
        EXPECT_TRUE(IsCp932LeadByte(static_cast<unsigned char>(b))) << b;
    }
    for (const int b : {0x00, 0x5C, 0x80, 0xA0, 0xDF, 0xFD, 0xFF}) {
        EXPECT_FALSE(IsCp932LeadByte(static_cast<unsigned char>(b))) << b;
    }
}

struct SplitCase {
    std::string bytes;
    Lines lines;
};

// CR LF is one break, and so is a CR or LF on its own: a\r\r\nb has two, with an empty line
// between them. A break at the end closes its line without opening another, and a last line
// without a break still counts. Reading stops at a zero byte.
TEST(ReadingLines, BreaksZeroByteAndEmptyLines) {
    using namespace std::string_literals;
    // The s suffix keeps the full length of the literals with a zero byte, which would otherwise
    // end there. The byte-order mark is a literal of its own because its last hex escape would run
    // on into the d and a of datapath.
    const SplitCase cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
        {"a\r\nb\r\nc\r\n\r\n", {"a", "b", "c", ""}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\n\n", {"", ""}},
        {"  \n\t", {"  ", "\t"}},
        {"a\0b\r\nc"s, {"a"}},
        {"\0a"s, {}},
        {"\xEF\xBB\xBF"
         "datapath=x",
         {"\xEF\xBB\xBF"
          "datapath=x"}},
        {So + "\r\n" + So, {So, So}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
    }
}

// The nine characters must match exactly and begin the line; anything may follow them, even
// nothing. A space, a tab or a byte-order mark in front makes it an ordinary line.
TEST(DataPathLine, OnlyExactLowerCasePrefixAtLineStart) {
    for (const char* yes : {"datapath=", "datapath=C:\\save", "datapath==", "datapath= x"}) {
        EXPECT_TRUE(IsDataPathLine(yes)) << yes;
    }
    for (const char* no : {"", " datapath=x", "\tdatapath=x", "Datapath=x", "DATAPATH=x",
                           "xdatapath=x", "datapath", "datapath x", "datapath:x",
                           "\xEF\xBB\xBF"
                           "datapath=x"}) {
        EXPECT_FALSE(IsDataPathLine(no)) << no;
    }
}

// One line with the prefix is enough for Documents, whatever its value; no lines at all mean the
// install folder.
TEST(DataPathLine, LocationInForce) {
    EXPECT_EQ(LocationOf({}), SaveLocation::InstallFolder);
    EXPECT_EQ(LocationOf({"a", "Datapath=x"}), SaveLocation::InstallFolder);
    EXPECT_EQ(LocationOf({"a", "datapath=x"}), SaveLocation::Documents);
    EXPECT_EQ(LocationOf({"datapath=1", "b", "datapath=2"}), SaveLocation::Documents);
}

struct RewriteCase {
    const char* name;
    std::string before;
    SaveLocation choice;
    // Given without a line break; the rewrite adds the CR LF itself. An empty one still becomes a
    // line of its own.
    std::string dataPathLine;
    std::string after;
};

// The text before the first zero byte is split into lines, changed and written back with CR LF
// after each, so breaks are unified even when no data-path line changes. From the zero byte on,
// the bytes are carried over untouched: in the case with tail and more, the LF after a becomes CR
// LF, but nothing is added after more.
TEST(Rewrite, AddsReplacesOrRemovesOnlyTheFirstDataPathLine) {
    using namespace std::string_literals;
    const auto D = SaveLocation::Documents;
    const auto I = SaveLocation::InstallFolder;
    const std::string line = "datapath=$(personalpath)/Kelvara/Sarneth/";
    const RewriteCase cases[] = {
        {"empty file, documents", "", D, line, line + "\r\n"},
        {"empty file, install folder", "", I, line, ""},
        {"only a data-path line removed", "datapath=old", I, line, ""},
        {"appended as new last line", "a\r\nb", D, line, "a\r\nb\r\n" + line + "\r\n"},
        {"first of two replaced in place", "a\r\ndatapath=1\r\nb\r\ndatapath=2\r\n", D, line,
         "a\r\n" + line + "\r\nb\r\ndatapath=2\r\n"},
        {"first of two removed", "a\r\ndatapath=1\r\nb\r\ndatapath=2\r\n", I, line,
         "a\r\nb\r\ndatapath=2\r\n"},
        {"breaks normalised with no change", "a\nb\r\rc", I, line, "a\r\nb\r\n\r\nc\r\n"},
        {"byte-order mark kept",
         "\xEF\xBB\xBF"
         "datapath=x\n",
         D, line,
         "\xEF\xBB\xBF"
         "datapath=x\r\n" +
             line + "\r\n"},
        {"line without prefix appended again", "savepath=x\r\n", D, "savepath=x",
         "savepath=x\r\nsavepath=x\r\n"},
        {"empty fourth line", "a", D, "", "a\r\n\r\n"},
        {"bytes from the zero byte on carried", "a\ndatapath=1\n\0tail\r\nmore"s, I, line,
         "a\r\n\0tail\r\nmore"s},
        {"zero byte first", "\0abc"s, D, line, line + "\r\n\0abc"s},
        {"zero byte after unended line", "a\0"s, I, line, "a\r\n\0"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RewriteConfiguration(c.before, c.choice, c.dataPathLine), c.after) << c.name;
    }
}

TEST(Errors, MessagesAndClasses) {
    const std::wstring path = L"C:\\Games\\Title\\game.ini";
    EXPECT_EQ(EFOpenError(path, "open", 32).Message(), L"ファイル " + path + L" は開けません");
    EXPECT_EQ(EFCreateError(path, "hold", 32).Message(),
              L"ファイル " + path + L" を作成できません");
    EXPECT_EQ(EWriteError("write", 112).Message(), L"ストリームへの書き込みエラー");
    EXPECT_EQ(ELinkError(path + L".tavrel-part", "link", 0).Message(),
              L"ファイル " + path + L".tavrel-part はほかの場所へのリンクです");
    EXPECT_EQ(EInUseError(path).Message(), L"ファイル " + path + L" はほかの Tavrel が変更中です");

    // One handler for the family catches each; the message stays what the
    // player reads, the step and the code ride beside it.
    const auto caught = [](auto raise) {
        // An exception from outside the family would leave the lambda and fail the test; the text
        // after the handler is returned only when raise throws nothing.
        try {
            raise();
        } catch (const EStreamError& e) {
            const Exception& general = e;
            return general.Message() + L"|" + platform::WideOfUtf8(e.Step()) + L"|" +
                   std::to_wstring(e.Code());
        }
        return std::wstring(L"not caught");
    };
    EXPECT_EQ(caught([] { throw EWriteError("flush", 112); }),
              L"ストリームへの書き込みエラー|flush|112");
    EXPECT_EQ(caught([] { throw EFCreateError(L"x", "replace", 1176); }),
              L"ファイル x を作成できません|replace|1176");
    // Only the path is passed in; the class itself supplies the step and the code 0.
    EXPECT_EQ(caught([] { throw EInUseError(L"x"); }),
              L"ファイル x はほかの Tavrel が変更中です|lock|0");
}

} // namespace
} // namespace savetool
