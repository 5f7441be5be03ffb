// The installation on real folders, from a small payload linked into this test.
#include "InstallPatch.h"
#include "WideTempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace ombrix {
namespace {

using testing::ReadWholeFile;
using testing::WideTempFolder;

const std::wstring Readme = L"汉化说明.txt";
const std::string GameExe = "MZ the game";
const std::string GameVer = "Sarneth\r\nKelvara\r\n1.0\r\n";

// The payload linked into this test, as its resources hold it.
std::string ResourceBytes(WORD id) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), L"DATA");
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(self, found)));
    return std::string(bytes, SizeofResource(self, found));
}

class Installing : public ::testing::Test {
protected:
    InstallResult Install() { return InstallPatch(folder.Path(), GetModuleHandleW(nullptr)); }

    void MakeGameFolder() {
        folder.Write(L"brevanto.exe", GameExe);
        folder.Write(L"ver", GameVer);
    }

    void ExpectInstalled() {
        EXPECT_EQ(folder.Read(Readme), ResourceBytes(136));
        EXPECT_EQ(folder.Read(L"patch.xp3"), ResourceBytes(149));
        EXPECT_EQ(folder.Read(L"ver"), ResourceBytes(137));
        EXPECT_EQ(folder.Read(L"brevanto.exe"), GameExe);
        EXPECT_EQ(folder.Entries(),
                  (std::vector<std::wstring>{L"brevanto.exe", L"patch.xp3", L"ver", Readme}));
    }

    WideTempFolder folder;
};

TEST_F(Installing, WritesTheThreePayloadFilesByteForByte) {
    MakeGameFolder();
    const InstallResult result = Install();
    EXPECT_EQ(result.status, InstallStatus::Installed);
    ExpectInstalled();
    // The payload is the real thing: the readme ends without a line end, the
    // version text with CR LF, and the archive has its signature.
    EXPECT_NE(folder.Read(Readme).back(), '\n');
    EXPECT_EQ(folder.Read(L"ver").substr(folder.Read(L"ver").size() - 2), "\r\n");
    EXPECT_EQ(folder.Read(L"patch.xp3").substr(0, 4), "XP3\r");
}

TEST_F(Installing, ALongerExistingArchiveLeavesNoOldBytes) {
    MakeGameFolder();
    folder.Write(L"patch.xp3", std::string(100000, 'o'));
    EXPECT_EQ(Install().status, InstallStatus::Installed);
    ExpectInstalled();
}

struct MarkerCase {
    const char* name;
    std::function<void(const WideTempFolder&)> prepare;
    InstallStatus status;
};

TEST_F(Installing, MarkersDecideWhetherThisIsTheGameFolder) {
    const MarkerCase cases[] = {
        {"empty folder", [](const WideTempFolder&) {}, InstallStatus::NotGameFolder},
        {"no game executable", [](const WideTempFolder& f) { f.Write(L"ver", GameVer); },
         InstallStatus::NotGameFolder},
        {"no version file", [](const WideTempFolder& f) { f.Write(L"brevanto.exe", GameExe); },
         InstallStatus::NotGameFolder},
        {"names in other case",
         [](const WideTempFolder& f) {
             f.Write(L"BREVANTO.EXE", GameExe);
             f.Write(L"Ver", GameVer);
         },
         InstallStatus::Installed},
        {"a folder named like the game executable",
         [](const WideTempFolder& f) {
             f.MakeFolder(L"brevanto.exe");
             f.Write(L"ver", GameVer);
         },
         InstallStatus::Installed},
    };
    for (const auto& c : cases) {
        WideTempFolder other;
        c.prepare(other);
        const std::vector<std::wstring> before = other.Entries();
        const InstallResult result = InstallPatch(other.Path(), GetModuleHandleW(nullptr));
        EXPECT_EQ(result.status, c.status) << c.name;
        if (c.status == InstallStatus::NotGameFolder) {
            EXPECT_EQ(other.Entries(), before) << c.name;
        } else {
            EXPECT_EQ(other.Read(L"patch.xp3"), ResourceBytes(149)) << c.name;
        }
    }
}

// Whatever stops the installation, the game folder is left exactly as it was and
// the file that could not be written is named; a later attempt succeeds once the
// cause is gone.
TEST_F(Installing, AllOrNothingWhenAFileCannotBeReplaced) {
    struct Case {
        const wchar_t* held; // the game file another program holds open
    };
    for (const wchar_t* held :
         {L"patch.xp3", L"ver", static_cast<const wchar_t*>(Readme.c_str())}) {
        WideTempFolder game;
        game.Write(L"brevanto.exe", GameExe);
        game.Write(L"ver", GameVer);
        game.Write(L"patch.xp3", "old archive");
        game.Write(Readme, "old readme");
        const std::vector<std::wstring> entries = game.Entries();

        HANDLE holder = CreateFileW((game.Path() + held).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const InstallResult failed = InstallPatch(game.Path(), GetModuleHandleW(nullptr));
        EXPECT_EQ(failed.status, InstallStatus::WriteFailed);
        EXPECT_EQ(failed.failedFile, game.Path() + held);
        EXPECT_NE(failed.error, 0u);
        EXPECT_EQ(game.Entries(), entries);
        EXPECT_EQ(game.Read(L"ver"), GameVer);
        EXPECT_EQ(game.Read(L"patch.xp3"), "old archive");
        EXPECT_EQ(game.Read(Readme), "old readme");
        CloseHandle(holder);

        EXPECT_EQ(InstallPatch(game.Path(), GetModuleHandleW(nullptr)).status,
                  InstallStatus::Installed);
        EXPECT_EQ(game.Read(L"patch.xp3"), ResourceBytes(149));
    }
}

TEST_F(Installing, AFolderOrAReadOnlyFileInTheWayChangesNothing) {
    // A folder named "ver" passes the check but cannot be replaced by a file.
    folder.Write(L"brevanto.exe", GameExe);
    folder.MakeFolder(L"ver");
    InstallResult result = Install();
    EXPECT_EQ(result.status, InstallStatus::WriteFailed);
    EXPECT_EQ(result.failedFile, folder.Path() + L"ver");
    EXPECT_EQ(folder.Entries(), (std::vector<std::wstring>{L"brevanto.exe", L"ver"}));

    WideTempFolder readOnly;
    readOnly.Write(L"brevanto.exe", GameExe);
    readOnly.Write(L"ver", GameVer);
    ASSERT_TRUE(SetFileAttributesW((readOnly.Path() + L"ver").c_str(), FILE_ATTRIBUTE_READONLY));
    result = InstallPatch(readOnly.Path(), GetModuleHandleW(nullptr));
    EXPECT_EQ(result.status, InstallStatus::WriteFailed);
    EXPECT_EQ(readOnly.Read(L"ver"), GameVer);
    EXPECT_EQ(readOnly.Entries(), (std::vector<std::wstring>{L"brevanto.exe", L"ver"}));
}

// The test module's own payload is intact; one whose recorded checksums do not
// match is refused before anything is written.
TEST_F(Installing, ADamagedPayloadIsRefusedBeforeAnythingIsWritten) {
    EXPECT_TRUE(PayloadIntact(GetModuleHandleW(nullptr)));

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring damagedPath = self;
    damagedPath =
        damagedPath.substr(0, damagedPath.rfind(L'\\') + 1) + L"libinstaller_damaged_payload.dll";
    HMODULE damaged = LoadLibraryExW(damagedPath.c_str(), nullptr,
                                     LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(damaged, nullptr) << "no module at the damaged payload's path";
    EXPECT_FALSE(PayloadIntact(damaged));

    MakeGameFolder();
    const std::vector<std::wstring> before = folder.Entries();
    EXPECT_EQ(InstallPatch(folder.Path(), damaged).status, InstallStatus::PayloadDamaged);
    EXPECT_EQ(folder.Entries(), before);
    EXPECT_EQ(folder.Read(L"ver"), GameVer);
    FreeLibrary(damaged);

    // A module without the record at all is refused too.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    EXPECT_FALSE(PayloadIntact(kernel));
}

TEST(WriteResource, MissingResourceTouchesNoFile) {
    WideTempFolder folder;
    EXPECT_FALSE(WriteResourceToFile(GetModuleHandleW(nullptr), 999, folder.Path() + L"x"));
    EXPECT_TRUE(folder.Entries().empty());
}

} // namespace
} // namespace ombrix
