// Hostile game folders: a symbolic link under one of Tavrel's own names
// (FILE.tavrel-part, .tavrel-new, .tavrel-old), to a file or a folder outside the
// game folder or to nowhere, planted before Tavrel starts, after it has loaded,
// or between its look at the names and the making of the new text; and a
// configuration file that is itself a link. Wine's programs cannot make links:
// links.sh makes each on this test's request and, after the run, checks from
// outside Wine that every link is still a link and the outside folder holds
// what it wrote. Here the real Tavrel.exe runs in each folder: its box and its
// exit code, the configuration file and the outside folder, byte for byte,
// after each case.
#include "Errors.h"
#include "FileCalls.h"
#include "Handles.h"
#include "FormMainIds.h"
#include "MessageBoxes.h"
#include "SaveLocationFiles.h"
#include "TempFolder.h"
#include "Text.h"
#include "UiDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace savetool {
namespace {

using testsupport::ReadWholeFile;

const std::wstring Title = L"セーブデータ場所設定ツール";
const std::string DataPath = "datapath=$(personalpath)/Kelvara/Sarneth/";
const std::string Descriptor = "Sarneth\r\ngame.ini\r\nMy Documents\r\n" + DataPath + "\r\n";
const std::string Before = "[system]\r\n";
const std::string After = Before + DataPath + "\r\n";

// The folder links.sh made for this run (a Windows path, under Z:).
std::wstring Root() {
    wchar_t root[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"TAVREL_LINK_CASES", root, MAX_PATH) == 0) {
        return L"";
    }
    return std::wstring(root) + L"\\";
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    const platform::unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(
        file &&
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size())
        << uidriver::Utf8(path);
}

// Asks links.sh for a symbolic link `link` leading to `target` and waits until
// it is there. The request appears whole, by a rename.
void MakeLink(const std::wstring& link, const std::wstring& target) {
    static int requests = 0;
    const std::wstring request = Root() + L"requests\\" + std::to_wstring(++requests);
    WriteFileBytes(request + L".tmp", platform::Utf8Of(link + L"\n" + target + L"\n"));
    ASSERT_TRUE(MoveFileW((request + L".tmp").c_str(), (request + L".link").c_str()));
    ASSERT_TRUE(uidriver::WaitUntil(
        [&] { return platform::Exists(platform::FileCalls::System(), request + L".made"); },
        uidriver::Scaled(30000)))
        << "links.sh made no link " << uidriver::Utf8(link);
}

// Every name below `folder` (ending in a backslash) with the bytes of each file.
void Snapshot(const std::wstring& folder, const std::wstring& prefix,
              std::map<std::wstring, std::string>& content) {
    std::vector<std::wstring> names;
    ASSERT_TRUE(platform::FileCalls::System().List(folder.c_str(), names));
    for (const std::wstring& name : names) {
        const DWORD attributes = platform::FileCalls::System().Attributes((folder + name).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            content[prefix + name + L"\\"] = "";
            Snapshot(folder + name + L"\\", prefix + name + L"\\", content);
        } else {
            content[prefix + name] = ReadWholeFile(folder + name);
        }
    }
}

std::map<std::wstring, std::string> OutsideNow() {
    std::map<std::wstring, std::string> content;
    Snapshot(Root() + L"outside\\", L"", content);
    return content;
}

platform::EntryKind KindIn(const std::wstring& folder, const std::wstring& name) {
    return platform::EntriesOf(platform::FileCalls::System(), folder).Inspect(name).kind;
}

// A game folder of its own for each case, with Tavrel.exe, its descriptor and,
// unless told otherwise, the configuration file.
std::wstring GameFolder(const char* name, bool withConfiguration) {
    const std::wstring game = Root() + L"cases\\" + platform::WideOfUtf8(name) + L"\\";
    EXPECT_TRUE(CreateDirectoryW(game.c_str(), nullptr));
    EXPECT_TRUE(CopyFileW((uidriver::FolderOfThisProgram() + L"Tavrel.exe").c_str(),
                          (game + L"Tavrel.exe").c_str(), FALSE));
    WriteFileBytes(game + L"Tavrel", Descriptor);
    if (withConfiguration) {
        WriteFileBytes(game + L"game.ini", Before);
    }
    return game;
}

enum class Target { File, Folder, Nowhere };
enum class Planted { BeforeStart, AfterLoad };

std::wstring TargetPath(Target target) {
    return Root() + (target == Target::File     ? L"outside\\file.txt"
                     : target == Target::Folder ? L"outside\\folder"
                                                : L"outside\\gone");
}

struct Case {
    const char* name;
    const wchar_t* own; // the suffix of the linked name
    Target target;
    Planted planted;
    bool configuration; // the file is there (else: a cut-off replace's leftovers are put right)
    bool boxAtStart;    // else at confirming
};

// One hostile folder: Tavrel.exe started in it, confirmed where it loads.
void RunCase(const Case& c, const std::map<std::wstring, std::string>& outside) {
    const std::wstring game = GameFolder(c.name, c.configuration);
    const std::wstring link = game + L"game.ini" + c.own;
    if (c.planted == Planted::BeforeStart) {
        ASSERT_NO_FATAL_FAILURE(MakeLink(link, TargetPath(c.target)));
    }
    uidriver::Process tavrel = uidriver::Process::Start(game + L"Tavrel.exe", game);
    std::optional<uidriver::TakenMessageBox> box;
    if (c.boxAtStart) {
        box = uidriver::TakeMessageBox(tavrel, uidriver::Scaled(60000));
    }
    const HWND form =
        tavrel.WaitForWindow(TAVREL_FORM_CLASS, Title.c_str(), uidriver::Scaled(60000));
    ASSERT_NE(form, nullptr);
    const HWND btnOK = uidriver::Child(form, IdBtnOK);
    EXPECT_EQ(uidriver::IsEnabled(btnOK), !c.boxAtStart) << "loaded, or not";
    if (!c.boxAtStart) {
        if (c.planted == Planted::AfterLoad) {
            ASSERT_NO_FATAL_FAILURE(MakeLink(link, TargetPath(c.target)));
        }
        ASSERT_TRUE(uidriver::Click(btnOK));
        box = uidriver::TakeMessageBox(tavrel, uidriver::Scaled(10000));
    }
    if (box.has_value()) {
        EXPECT_EQ(uidriver::Utf8(box->text),
                  uidriver::Utf8(L"ファイル " + link + L" はほかの場所へのリンクです."));
        EXPECT_EQ(box->icon, uidriver::BoxIcon::Stop);
    } else {
        ADD_FAILURE() << "no box";
    }
    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(tavrel.WaitForExit(uidriver::Scaled(10000)), std::optional<DWORD>(0));

    if (c.configuration) {
        EXPECT_EQ(ReadWholeFile(game + L"game.ini"), Before);
    } else {
        EXPECT_FALSE(platform::Exists(platform::FileCalls::System(), game + L"game.ini"));
    }
    if (c.target != Target::Nowhere) {
        EXPECT_EQ(KindIn(game, L"game.ini" + std::wstring(c.own)), platform::EntryKind::Link);
    }
    EXPECT_EQ(OutsideNow(), outside) << "something outside the game folder changed";
}

TEST(Links, UnderTavrelsOwnNamesNothingIsFollowedAndTheLinkIsNamed) {
    ASSERT_FALSE(Root().empty()) << "runs through savetool/tests/links.sh, which makes the links";
    const auto outside = OutsideNow();
    ASSERT_EQ(outside.size(), 3u) << "links.sh wrote another outside folder";
    // Wine shows a link to nowhere as no entry at all: only the making of the
    // new text meets it, at confirming.
    const Case cases[] = {
        {"part-file-start", L".tavrel-part", Target::File, Planted::BeforeStart, true, true},
        {"part-folder-start", L".tavrel-part", Target::Folder, Planted::BeforeStart, true, true},
        {"part-nowhere-start", L".tavrel-part", Target::Nowhere, Planted::BeforeStart, true, false},
        {"part-file-loaded", L".tavrel-part", Target::File, Planted::AfterLoad, true, false},
        {"part-nowhere-loaded", L".tavrel-part", Target::Nowhere, Planted::AfterLoad, true, false},
        {"new-file-start", L".tavrel-new", Target::File, Planted::BeforeStart, true, true},
        {"new-file-missing", L".tavrel-new", Target::File, Planted::BeforeStart, false, true},
        {"new-folder-loaded", L".tavrel-new", Target::Folder, Planted::AfterLoad, true, false},
        {"old-file-start", L".tavrel-old", Target::File, Planted::BeforeStart, true, true},
        {"old-file-missing", L".tavrel-old", Target::File, Planted::BeforeStart, false, true},
        {"old-folder-missing", L".tavrel-old", Target::Folder, Planted::BeforeStart, false, true},
        {"old-file-loaded", L".tavrel-old", Target::File, Planted::AfterLoad, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunCase(c, outside);
    }
}

// A link planted after the look at the names, just before the new text is
// made: the make is refused (a name taken meanwhile), and the link is named.
TEST(Links, ALinkPlantedBeforeTheNewTextIsMadeIsNotFollowed) {
    ASSERT_FALSE(Root().empty()) << "runs through savetool/tests/links.sh, which makes the links";
    const auto outside = OutsideNow();
    for (const Target target : {Target::File, Target::Nowhere}) {
        const std::wstring game =
            GameFolder(target == Target::File ? "race-file" : "race-nowhere", true);
        const std::wstring part = game + L"game.ini.tavrel-part";
        class Planting : public platform::HookedFileCalls {
        public:
            Planting(const std::wstring& part, Target target) : part_(part), target_(target) {}

        protected:
            BOOL Around(const platform::FileCall& call,
                        const std::function<BOOL()>& make) override {
                if (call.step == platform::FileStep::Open && call.path == part_) {
                    MakeLink(part_, TargetPath(target_));
                }
                return make();
            }

        private:
            std::wstring part_;
            Target target_;
        } calls(part, target);
        SaveLocationFiles files(calls, 0);
        ASSERT_TRUE(files.LoadDescriptor(testsupport::Ansi(game) + "Tavrel.exe"));
        files.LoadConfiguration();
        try {
            files.Apply(SaveLocation::Documents);
            ADD_FAILURE() << "applied through a link";
        } catch (const ELinkError& e) {
            EXPECT_EQ(uidriver::Utf8(e.Message()),
                      uidriver::Utf8(L"ファイル " + part + L" はほかの場所へのリンクです"));
            EXPECT_EQ(e.Step(), "create new text");
            EXPECT_EQ(e.Code(), static_cast<unsigned long>(ERROR_FILE_EXISTS));
        }
        EXPECT_EQ(ReadWholeFile(game + L"game.ini"), Before);
        EXPECT_EQ(OutsideNow(), outside) << "something outside the game folder changed";
    }
}

// A configuration file that is itself a link is the player's choice: the file
// it leads to takes the new text, the link stays, and nothing is left beside
// either.
TEST(Links, AConfigurationFileThatIsALinkIsRewrittenWhereItLeads) {
    ASSERT_FALSE(Root().empty()) << "runs through savetool/tests/links.sh, which makes the links";
    const auto outside = OutsideNow();
    const std::wstring game = GameFolder("linked-configuration", false);
    const std::wstring player = Root() + L"player\\";
    WriteFileBytes(player + L"config.ini", Before);
    MakeLink(game + L"game.ini", player + L"config.ini");

    uidriver::Process tavrel = uidriver::Process::Start(game + L"Tavrel.exe", game);
    const HWND form =
        tavrel.WaitForWindow(TAVREL_FORM_CLASS, Title.c_str(), uidriver::Scaled(60000));
    ASSERT_NE(form, nullptr);
    const HWND gbMain = uidriver::Child(form, IdGbMain);
    EXPECT_TRUE(uidriver::IsChecked(uidriver::Child(gbMain, IdRbPath2)));
    ASSERT_TRUE(uidriver::Click(uidriver::Child(gbMain, IdRbPath1)));
    ASSERT_TRUE(uidriver::Click(uidriver::Child(form, IdBtnOK)));
    const auto box = uidriver::TakeMessageBox(tavrel, uidriver::Scaled(10000));
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, L"変更しました");
    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(tavrel.WaitForExit(uidriver::Scaled(10000)), std::optional<DWORD>(0));

    EXPECT_EQ(ReadWholeFile(player + L"config.ini"), After);
    EXPECT_EQ(KindIn(game, L"game.ini"), platform::EntryKind::Link);
    std::vector<std::wstring> names;
    ASSERT_TRUE(platform::FileCalls::System().List(player.c_str(), names));
    EXPECT_EQ(names, std::vector<std::wstring>{L"config.ini"});
    names.clear();
    ASSERT_TRUE(platform::FileCalls::System().List(game.c_str(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Tavrel", L"Tavrel.exe", L"game.ini"}));
    EXPECT_EQ(OutsideNow(), outside) << "something outside the game folder changed";
}

} // namespace
} // namespace savetool
