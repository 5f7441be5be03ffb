// The installer's plain rules: game folder, Notepad command, button geometry and
// premultiplication.
#include "ButtonArt.h"
#include "Backup.h"
#include "Crc32.h"
#include "InstallResult.h"
#include "BoxTexts.h"
#include "CommandLine.h"
#include "GameFiles.h"
#include "GameFolder.h"
#include "Outcome.h"
#include "Versions.h"
#include "Text.h"
#include "Journal.h"
#include "VersionText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace ombrix {
namespace {

TEST(GameFolder, EverythingUpToTheLastBackslash) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\Games\\Title\\setup.exe", L"C:\\Games\\Title\\"},
        {L"C:\\setup.exe", L"C:\\"},
        {L"\\\\server\\share\\Title\\setup.exe", L"\\\\server\\share\\Title\\"},
        {L"C:\\a.b\\c", L"C:\\a.b\\"},
        {L"C:\\Games/Title/setup.exe", L"C:\\"},
        {L"C:\\游戏\\汉化\\Ombrix.exe", L"C:\\游戏\\汉化\\"},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(DeriveGameFolder(path), folder);
    }
}

// The box names the picture, its resource and the failed call's code in the
// usual HRESULT form, and gives the system's reason where there is one.
TEST(PictureFailure, TheBoxNamesThePictureTheReasonAndTheCode) {
    const std::wstring withReason =
        PictureFailureText(L"背景图片", {130, 0x80070715u}, L"找不到指定的资源类型。");
    EXPECT_NE(withReason.find(L"背景图片（PNG 资源 130）"), std::wstring::npos);
    EXPECT_NE(withReason.find(L"原因：找不到指定的资源类型。（错误代码 0x80070715）"),
              std::wstring::npos);
    // A code the system has no text for, such as a codec's own.
    const std::wstring withoutReason = PictureFailureText(L"按钮图片", {132, 0x88982F50u}, L"");
    EXPECT_NE(withoutReason.find(L"原因：（错误代码 0x88982F50）"), std::wstring::npos);
    EXPECT_NE(withoutReason.find(L"PNG 资源 132"), std::wstring::npos);
}

TEST(NotepadCommand, ReadmePathUnquoted) {
    EXPECT_EQ(BuildNotepadCommand(L"D:\\Games\\Title\\"),
              L"Notepad.exe D:\\Games\\Title\\汉化说明.txt");
    EXPECT_EQ(BuildNotepadCommand(L"C:\\Program Files\\Title\\"),
              L"Notepad.exe C:\\Program Files\\Title\\汉化说明.txt");
}

struct RegionCase {
    int w, h, x, y;
    bool inside;
};

TEST(ButtonRegion, StrictBoundsInDoublePrecision) {
    const RegionCase cases[] = {
        // 1024 x 768: 716.8 < x < 916.8, 537.6 < y < 687.6.
        {1024, 768, 716, 600, false},
        {1024, 768, 717, 600, true},
        {1024, 768, 916, 600, true},
        {1024, 768, 917, 600, false},
        {1024, 768, 800, 537, false},
        {1024, 768, 800, 538, true},
        {1024, 768, 800, 687, true},
        {1024, 768, 800, 688, false},
        // 1000 wide: 1000 * 0.7 is exactly 700.
        {1000, 768, 700, 600, false},
        {1000, 768, 701, 600, true},
        {1000, 768, 899, 600, true},
        {1000, 768, 900, 600, false},
        // 700 wide: 700 * 0.7 is 489.99999999999994, and adding 200 gives 690.
        {700, 768, 489, 600, false},
        {700, 768, 490, 600, true},
        {700, 768, 689, 600, true},
        {700, 768, 690, 600, false},
        // Over the drawn button's right-most 50 columns: outside.
        {1024, 768, 950, 600, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInButtonRegion(c.x, c.y, c.w, c.h), c.inside)
            << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
}

TEST(ButtonRegion, DrawnRectangleTruncatedAtHalfThePicture) {
    const auto at1024 = DrawnButtonRect(1024, 768, 500, 300);
    EXPECT_EQ((std::array<int, 4>{at1024.left, at1024.top, at1024.width, at1024.height}),
              (std::array<int, 4>{716, 537, 250, 150}));
    EXPECT_EQ(DrawnButtonRect(1000, 768, 500, 300).left, 700);
    EXPECT_EQ(DrawnButtonRect(700, 768, 500, 300).left, 489);
    const auto odd = DrawnButtonRect(1024, 768, 501, 301);
    EXPECT_EQ(odd.width, 250);
    EXPECT_EQ(odd.height, 150);
}

TEST(Premultiply, EachColourTimesAlphaOver255Truncated) {
    using Pixel = std::array<std::uint8_t, 4>; // B, G, R, A
    const std::pair<Pixel, Pixel> cases[] = {
        {{255, 128, 0, 128}, {128, 64, 0, 128}},
        {{200, 100, 50, 0}, {0, 0, 0, 0}},
        {{10, 20, 30, 255}, {10, 20, 30, 255}},
        {{1, 254, 255, 254}, {0, 253, 254, 254}},
    };
    // The four pixels as a 2 x 2 picture stored bottom-up (negative pitch), with
    // padding after each row: every pixel must be found through the pitch.
    constexpr std::ptrdiff_t pitch = 12;
    std::vector<std::uint8_t> storage(2 * pitch, 0xEE);
    std::uint8_t* top = storage.data() + pitch;
    const auto pixelAt = [&](int x, int y) { return top - y * pitch + x * 4; };
    for (int i = 0; i < 4; ++i) {
        std::copy(cases[i].first.begin(), cases[i].first.end(), pixelAt(i % 2, i / 2));
    }
    PremultiplyInPlace(top, 2, 2, -pitch);
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* p = pixelAt(i % 2, i / 2);
        EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), cases[i].second) << i;
    }
    for (const std::ptrdiff_t padding : {8, 9, 10, 11, 20, 21, 22, 23}) {
        EXPECT_EQ(storage[static_cast<std::size_t>(padding)], 0xEE);
    }
}

} // namespace
} // namespace ombrix

namespace ombrix {
namespace {

TEST(Crc32, MatchesZlib) {
    // Values from Python's zlib.crc32.
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    const std::string text = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32(text.data(), text.size()), 0x414FA339u);
    // Long enough for the folding path, and of lengths around its steps: against
    // values that Python's zlib gave for the same bytes.
    std::vector<unsigned char> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>((i * 131 + 7) % 251);
    }
    const std::pair<std::size_t, std::uint32_t> lengths[] = {
        {63, 0xAD5F6F57}, {64, 0x80C752D4},  {65, 0x17381361},  {79, 0x84DD3A49},
        {80, 0xDC5DBA85}, {128, 0xDEE80736}, {200, 0xA8B5871F}, {1000, 0x77E57F86},
    };
    for (const auto& [length, crc] : lengths) {
        EXPECT_EQ(Crc32(bytes.data(), length), crc) << length;
    }
    // In pieces of every length the result is the same as in one go.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        EXPECT_EQ(Crc32(text.data() + split, text.size() - split, Crc32(text.data(), split)),
                  0x414FA339u)
            << split;
    }
}

// A journal cut off at any byte reads as far as its last whole record: inside
// the plan nothing had begun; once it is whole the run has committed, unless
// undo records follow. What a cut leaves of a journal's data (zeros where its
// size reached the disk and its data did not, an earlier run's blocks) never
// reads as more than was whole; another version's journal is foreign.
TEST(Journal, ACutOffJournalReadsAsFarAsItsLastWholeRecord) {
    // An installation's plan, a restore's (a folder of the run's own and a step
    // that only removes its target), and one that makes a folder.
    struct Plan {
        std::vector<JournalStep> steps;
        JournalFolder folder;
    };
    const Plan plans[] = {
        {{
             {L"汉化说明.txt", L"ombrix-install.files\\汉化说明.txt",
              L"ombrix-install.files\\汉化说明.txt.old", false},
             {L"patch.xp3", L"ombrix-install.files\\patch.xp3",
              L"ombrix-install.files\\patch.xp3.old", true},
             {L"ver\U0001F600", L"ombrix-install.files\\ver", L"ombrix-install.files\\ver.old",
              true},
         },
         {}},
        {{
             {L"ver", L"汉化补丁备份\\ver", L"ombrix-install.files\\ver.old", true},
             {L"汉化说明.txt", L"", L"ombrix-install.files\\汉化说明.txt.old", true, true},
         },
         {JournalFolder::Change::Remove, L"汉化补丁备份"}},
        {{{L"汉化补丁备份\\ver", L"ombrix-install.files\\ver.kept",
           L"ombrix-install.files\\ver.kept.old", false}},
         {JournalFolder::Change::Make, L"汉化补丁备份"}},
    };
    for (const Plan& p : plans) {
        const JournalRecords records(0x0123456789abcdefull);
        const std::string begin = records.Begin(p.folder);
        const std::string plan = begin + records.Plan(p.steps);
        const std::string undoing = records.Phase(JournalPhase::Undoing);
        const std::string whole = plan + undoing + records.Phase(JournalPhase::Undone);
        for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
            SCOPED_TRACE(cut);
            const std::string_view kept = std::string_view(whole).substr(0, cut);
            // As a cut leaves it, and with the rest of the file's size as zeros.
            for (const std::string& bytes :
                 {std::string(kept), std::string(kept) + std::string(whole.size() - cut, '\0')}) {
                const ParsedJournal read = ParseJournal(bytes);
                if (cut < plan.size()) {
                    EXPECT_EQ(read.reading, JournalReading::Torn);
                    // The folder the run makes is known from its beginning on.
                    if (cut >= begin.size()) {
                        EXPECT_EQ(read.folder, p.folder);
                    }
                    continue;
                }
                ASSERT_EQ(read.reading, JournalReading::Complete);
                EXPECT_EQ(read.nonce, 0x0123456789abcdefull);
                EXPECT_EQ(read.steps, p.steps);
                EXPECT_EQ(read.folder, p.folder);
                EXPECT_EQ(read.phase, cut < plan.size() + undoing.size() ? JournalPhase::Planned
                                      : cut < whole.size()                 ? JournalPhase::Undoing
                                                                           : JournalPhase::Undone);
            }
        }
        // A damaged record ends the reading like a cut: inside the plan, no commit.
        std::string damaged = whole;
        damaged[plan.size() - 3] ^= 1;
        EXPECT_EQ(ParseJournal(damaged).reading, JournalReading::Torn);
        // A file of zeros, whatever its length, is a journal whose bytes never
        // reached the disk.
        EXPECT_EQ(ParseJournal(std::string(whole.size(), '\0')).reading, JournalReading::Torn);
    }
    // An earlier run's records after this run's beginning (the blocks a file
    // system may show after a cut) are not this run's: its plan is torn.
    const JournalRecords earlier(1);
    const JournalRecords later(2);
    const std::string stale = later.Begin() + earlier.Plan(plans[0].steps);
    EXPECT_EQ(ParseJournal(stale).reading, JournalReading::Torn);
    EXPECT_EQ(ParseJournal(later.Begin() + later.Plan(plans[0].steps)).reading,
              JournalReading::Complete);

    const JournalRecords records(7);
    const std::string plan = records.Begin() + records.Plan(plans[0].steps);
    const auto record = [](const std::string& text) {
        char sum[16];
        std::snprintf(sum, sizeof sum, "%08x", static_cast<unsigned>(Crc32(text.data(), text.size())));
        return text + "\t*" + sum + "\r\n";
    };
    const std::string foreign[] = {
        // The journals of earlier versions.
        "Ombrix installation journal 1\r\n101\r\n",
        record("Ombrix installation journal 2") + record("plan\t0"),
        record("Ombrix installation journal 3") + record("begin\tnone\t"),
        record("Ombrix installation journal 12\t0000000000000007"),
        // A whole record of this run that this version does not know: its
        // checksum covers the run's nonce as the header writes it.
        plan + "retrying\t*" + [] {
            char sum[16];
            const std::string nonce = "0000000000000007";
            std::snprintf(sum, sizeof sum, "%08x",
                          static_cast<unsigned>(Crc32("retrying", 8, Crc32(nonce.data(), nonce.size()))));
            return std::string(sum);
        }() + "\r\n",
    };
    for (const std::string& text : foreign) {
        EXPECT_EQ(ParseJournal(text).reading, JournalReading::Foreign) << text;
    }
    // ...but only when it is whole: a record of a later version cut off is a cut.
    EXPECT_EQ(ParseJournal(plan + "retr").reading, JournalReading::Complete);
    // Anything that is not a whole first line of this form is a run that never
    // got as far as a plan.
    for (const std::string text : {"MZ\x90", "Ombrix installation journal 4",
                                   "Ombrix installation journal", ""}) {
        EXPECT_EQ(ParseJournal(text).reading, JournalReading::Torn) << text;
    }
}

// A whole journal that names a place the installer never uses is acted on in
// no way: not outside the game folder, not a device or a stream, not a folder
// other than its own two.
TEST(Journal, NamesOutsideTheInstallersOwnPlacesAreUntrusted) {
    const JournalRecords records(9);
    const auto step = [](const wchar_t* target, const wchar_t* source, const wchar_t* aside) {
        return JournalStep{target, source, aside, true, source[0] == L'\0'};
    };
    const std::wstring run = L"ombrix-install.files\\";
    const std::vector<JournalStep> forged[] = {
        {step(L"..\\outside.txt", (run + L"x").c_str(), (run + L"x.old").c_str())},
        {step(L"ver", (run + L"ver").c_str(), L"..\\..\\Windows\\ver.old")},
        {step(L"ver", L"C:\\Users\\x\\ver", (run + L"ver.old").c_str())},
        {step(L"ver", L"\\\\server\\share\\ver", (run + L"ver.old").c_str())},
        {step(L"ver::$DATA", (run + L"ver").c_str(), (run + L"ver.old").c_str())},
        {step(L"CON", L"", (run + L"c.old").c_str())},
        {step(L"ver.", (run + L"ver").c_str(), (run + L"ver.old").c_str())},
        {step(L"save\\data.sav", L"", (run + L"d.old").c_str())}, // not one of its folders
        {step(L"ver", (run + L"a\\b").c_str(), (run + L"ver.old").c_str())},
    };
    for (const std::vector<JournalStep>& steps : forged) {
        EXPECT_EQ(ParseJournal(records.Begin() + records.Plan(steps)).reading,
                  JournalReading::Untrusted)
            << platform::Utf8Of(steps[0].target + L" " + steps[0].source + L" " + steps[0].aside);
    }
    for (const wchar_t* folder : {L"..\\x", L"C:\\", L"汉化补丁备份\\x", L"NUL"}) {
        EXPECT_EQ(ParseJournal(records.Begin({JournalFolder::Change::Remove, folder})).reading,
                  JournalReading::Untrusted)
            << platform::Utf8Of(folder);
    }
    // The installer's own names pass.
    EXPECT_EQ(ParseJournal(records.Begin({JournalFolder::Change::Make, L"汉化补丁备份"}) +
                           records.Plan({step(L"汉化补丁备份\\ver", (run + L"ver.kept").c_str(),
                                              (run + L"ver.kept.old").c_str())}))
                  .reading,
              JournalReading::Complete);
}

// What the player reads when an installation does not succeed: the file, the
// system's reason, and only where it is true that the folder is unchanged.
// When putting the folder back failed, the box says where the former content is.
TEST(FailureText, NamesTheFileAndSaysUnchangedOnlyWhenItIs) {
    const std::wstring unchanged = L"游戏目录未作任何更改。";
    struct Case {
        InstallResult result;
        bool saysUnchanged;
        std::wstring mustHold;
    };
    const auto result = [](InstallStatus status, const wchar_t* file, std::uint32_t error,
                           const wchar_t* keptAt = L"") { return Failed(status, file, error, keptAt); };
    const Case cases[] = {
        {result(InstallStatus::WriteFailed, L"D:\\G\\patch.xp3", 32), true, L"D:\\G\\patch.xp3"},
        {result(InstallStatus::ReadOnly, L"D:\\G\\ver", 5), true, L"只读"},
        {result(InstallStatus::Link, L"D:\\G\\ver", 0), true, L"链接"},
        {result(InstallStatus::NotRestored, L"D:\\G\\patch.xp3", 32, L"D:\\G\\patch.xp3.ombrix-old"),
         false, L"其原内容保存在：D:\\G\\patch.xp3.ombrix-old"},
        {result(InstallStatus::NotRestored, L"D:\\G\\汉化说明.txt", 5), false, L"未能删除"},
        // Another copy at work, and the rights a standard user lacks under
        // Program Files: nothing was written, and the box says what to do.
        {result(InstallStatus::AnotherCopy, L"", 32), true,
         L"另一个安装程序"},
        {result(InstallStatus::NoRights, L"D:\\G\\ombrix-install.journal", 5), true,
         L"以管理员身份运行"},
        // A journal that cannot be read is kept, and the folder left as it is:
        // never "unchanged", since an earlier run may have been cut off.
        {result(InstallStatus::JournalUnreadable, L"D:\\G\\ombrix-install.journal", 33), false,
         L"保留该记录文件"},
        {result(InstallStatus::JournalForeign, L"D:\\G\\ombrix-install.journal", 0), false,
         L"其他版本的安装程序"},
    };
    for (const Case& c : cases) {
        const std::wstring text = FailureText(c.result, L"REASON");
        EXPECT_NE(text.find(c.result.file), std::wstring::npos) << static_cast<int>(c.result.status);
        EXPECT_NE(text.find(c.mustHold), std::wstring::npos) << static_cast<int>(c.result.status);
        EXPECT_EQ(text.find(unchanged) != std::wstring::npos, c.saysUnchanged)
            << static_cast<int>(c.result.status);
        if (c.result.status == InstallStatus::WriteFailed ||
            c.result.status == InstallStatus::NotRestored ||
            c.result.status == InstallStatus::NoRights ||
            c.result.status == InstallStatus::JournalUnreadable) {
            EXPECT_NE(text.find(L"原因：REASON"), std::wstring::npos);
        }
    }
}

} // namespace
} // namespace ombrix

namespace ombrix {
namespace {

// The manifest as a player or a later version reads it: a fixed first line,
// UTF-8 names, CR LF; anything cut off or foreign is not taken for one.
TEST(BackupManifest, WrittenAsStatedAndReadBack) {
    const BackupManifest manifest{L"1.0", L"【组】补丁v1.0", {L"patch.xp3", L"ver"}, {L"汉化说明.txt"}};
    const std::string text = "Ombrix backup manifest 1\r\n"
                             "patch\t1.0\t\xE3\x80\x90\xE7\xBB\x84\xE3\x80\x91\xE8\xA1\xA5\xE4\xB8\x81v1.0\r\n"
                             "kept\tpatch.xp3\r\nkept\tver\r\n"
                             "added\t\xE6\xB1\x89\xE5\x8C\x96\xE8\xAF\xB4\xE6\x98\x8E.txt\r\nend\r\n";
    EXPECT_EQ(ManifestText(manifest), text);
    EXPECT_EQ(ParseManifest(text), manifest);
    EXPECT_TRUE(manifest.Records(L"VER"));
    EXPECT_FALSE(manifest.Records(L"brevanto.exe"));
    // Cut anywhere before its last line is whole (only the final LF may go).
    for (std::size_t cut = 0; cut + 2 < text.size(); ++cut) {
        EXPECT_FALSE(ParseManifest(text.substr(0, cut)).has_value()) << cut;
    }
    for (const char* bad : {"Ombrix backup manifest 2\r\npatch\t1\tt\r\nend\r\n",
                            "Ombrix backup manifest 1\r\npatch\t1\tt\r\nkept\t\r\nend\r\n",
                            "Ombrix backup manifest 1\r\npatch\t1\tt\r\nmoved\tver\r\nend\r\n",
                            "Ombrix backup manifest 1\r\nkept\tver\r\nend\r\n"}) {
        EXPECT_FALSE(ParseManifest(bad).has_value()) << bad;
    }
    // A name is read as written: whether a restore may act on it is decided
    // where it would (a manifest naming a place outside is untrusted there).
    EXPECT_EQ(ParseManifest("Ombrix backup manifest 1\r\npatch\t1\tt\r\nkept\t..\\x\r\nend\r\n")
                  ->kept,
              std::vector<std::wstring>{L"..\\x"});
}

// The table the build's reading of a version (team_names.py) is held to as
// well: the installer reads the game's ver text by the same rule.
TEST(Versions, TheSharedTableReadsAsTheBuildReadsIt) {
    std::ifstream file(VERSION_TABLE, std::ios::binary);
    ASSERT_TRUE(file) << VERSION_TABLE;
    const auto unescaped = [](std::string text) {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\r", "\r"},
                                       std::pair<std::string, std::string>{"\\n", "\n"}}) {
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
                text.replace(at, from.size(), to);
            }
        }
        return text;
    };
    int rows = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string kind;
        std::string text;
        std::string version;
        std::getline(fields, kind, '\t');
        std::getline(fields, text, '\t');
        std::getline(fields, version);
        const std::wstring wide = platform::WideOfUtf8(unescaped(text));
        ASSERT_TRUE(kind == "title" || kind == "ver") << line;
        const std::wstring got = kind == "title" ? VersionInText(wide) : VersionOfVerText(wide);
        EXPECT_EQ(platform::Utf8Of(got), version) << kind << " " << text;
        ++rows;
    }
    EXPECT_GT(rows, 0);
}

// The wrong-version box says whether the game is older or newer than every
// release the patch is for, and says neither where the texts cannot tell.
TEST(Versions, TheGameIsOlderOrNewerThanTheReleasesThePatchIsFor) {
    const std::vector<std::wstring> accepted = {L"Sarneth\r\nKelvara\r\n1.1\r\n",
                                                L"Sarneth\r\nKelvara\r\n1.2 修正版\r\n"};
    struct Case {
        const wchar_t* found;
        std::vector<std::wstring> accepted;
        ReleaseAge age;
    };
    const Case cases[] = {
        {L"Sarneth\r\nKelvara\r\n1.0\r\n", accepted, ReleaseAge::Older},
        {L"Sarneth\r\nKelvara\r\n1.10\r\n", accepted, ReleaseAge::Newer},
        {L"Sarneth\r\nKelvara\r\n1.1 体验版\r\n", accepted, ReleaseAge::Unknown},
        {L"Sarneth\r\nKelvara\r\n1.15\r\n", {accepted[0], L"A\r\nB\r\n1.20\r\n"},
         ReleaseAge::Unknown},
        {L"Sarneth\r\nKelvara\r\n初回限定版\r\n", accepted, ReleaseAge::Unknown},
        {L"Sarneth\r\nKelvara\r\n2.0\r\n", {L"Sarneth\r\nKelvara\r\n通常版\r\n"},
         ReleaseAge::Unknown},
        // A text without a version is left out, not counted as 0.
        {L"Sarneth\r\nKelvara\r\n0.9\r\n", {L"Sarneth\r\nKelvara\r\n通常版\r\n", accepted[0]},
         ReleaseAge::Older},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AgeOfRelease(c.found, c.accepted), c.age) << platform::Utf8Of(c.found);
    }
}

TEST(Versions, TheCarriedVersionIsDigitsAndDots) {
    EXPECT_EQ(CarriedVersion("1.3"), L"1.3");
    EXPECT_EQ(CarriedVersion(std::string_view("1.10\0", 5)), L"1.10");
    EXPECT_EQ(CarriedVersion("v1.3"), L"");
    EXPECT_EQ(CarriedVersion(""), L"");
}

TEST(Versions, DottedComparison) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int sign;
    };
    for (const Case& c : {Case{L"1.10", L"1.9", 1}, Case{L"1.0", L"1", 0}, Case{L"0.9", L"1.0", -1},
                          Case{L"2", L"1.99.1", 1}, Case{L"", L"", 0}, Case{L"1.0.1", L"1.0", 1}}) {
        const int got = CompareVersions(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << platform::Utf8Of(c.a) << " " << platform::Utf8Of(c.b);
    }
    const std::vector<std::string> accepted = AcceptedVersions("A\r\nB\r\n1.0\r\n\r\nA\r\nB\r\n1.1\r\n");
    EXPECT_EQ(accepted, (std::vector<std::string>{"A\r\nB\r\n1.0\r\n", "A\r\nB\r\n1.1\r\n"}));
    EXPECT_TRUE(VersionAccepted("A\nB\n1.1", accepted));
    EXPECT_FALSE(VersionAccepted("A\r\nB\r\n1.2\r\n", accepted));
    EXPECT_FALSE(VersionAccepted("A\r\nB\r\n", accepted));
}

// What a script or a shortcut passes, split as the C runtime splits it.
TEST(CommandLine, SplitAndRead) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    };
    const Case splits[] = {
        {L"Ombrix.exe", {}},
        {L"\"C:\\Game Folder\\Ombrix.exe\" /S", {L"/S"}},
        {L"Ombrix.exe  /S\t/restore ", {L"/S", L"/restore"}},
        {L"Ombrix.exe \"/LOG=C:\\a b\\log.txt\" /S", {L"/LOG=C:\\a b\\log.txt", L"/S"}},
        {L"Ombrix.exe /LOG=C:\\logs\\ x", {L"/LOG=C:\\logs\\", L"x"}},
        {L"Ombrix.exe a\\\"b \"c\"\"d\"", {L"a\"b", L"c\"d"}},
    };
    for (const Case& c : splits) {
        EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << platform::Utf8Of(c.line);
    }
    const Arguments silent = ParseArguments({L"/S", L"/RESTORE", L"/log=x.txt"});
    EXPECT_TRUE(silent.silent);
    EXPECT_TRUE(silent.restore);
    EXPECT_EQ(silent.log, L"x.txt");
    EXPECT_TRUE(silent.unknown.empty());
    EXPECT_EQ(ParseArguments({L"/S", L"/D=C:\\x", L"/y"}).unknown, L"/D=C:\\x");
    for (const wchar_t* spelling : {L"/s", L"/S"}) {
        EXPECT_TRUE(ParseArguments({spelling}).silent);
        EXPECT_TRUE(ParseArguments({spelling}).unknown.empty());
    }
    EXPECT_EQ(ParseArguments({L"/LOG="}).unknown, L"/LOG=");
    const Arguments none = ParseArguments({});
    EXPECT_FALSE(none.silent || none.restore || !none.log.empty() || !none.unknown.empty());
}

} // namespace
} // namespace ombrix
