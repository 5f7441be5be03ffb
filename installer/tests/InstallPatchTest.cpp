// The installation on real folders, from a small payload linked into this test.
#include "InstallPatch.h"
#include "UiDriver.h"
#include "WideTempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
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

    HMODULE damaged = uidriver::LoadResourcesOf(uidriver::FolderOfThisProgram() +
                                                L"libinstaller_damaged_payload.dll");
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

// Fails the n-th call of one file operation, after doing part of it for real
// where it is a write.
class FailingInstallCalls : public InstallFileCalls {
public:
    enum class Step { Create, ShortWrite, FailedWrite, Close, Rename };
    FailingInstallCalls(Step step, int nth) : step(step), nth(nth) {}

    HANDLE CreateNew(const wchar_t* path) override {
        if (Due(Step::Create)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return InstallFileCalls::CreateNew(path);
    }
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
        if (Due(Step::ShortWrite)) {
            return InstallFileCalls::Write(file, bytes, size / 2, written);
        }
        if (Due(Step::FailedWrite)) {
            InstallFileCalls::Write(file, bytes, size / 2, written);
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        return InstallFileCalls::Write(file, bytes, size, written);
    }
    BOOL Close(HANDLE file) override {
        const BOOL closed = InstallFileCalls::Close(file);
        if (Due(Step::Close)) {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        return closed;
    }
    BOOL Rename(const wchar_t* from, const wchar_t* to) override {
        if (Due(Step::Rename)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        return InstallFileCalls::Rename(from, to);
    }

    bool failed = false;

private:
    bool Due(Step candidate) {
        if (failed || candidate != step || ++calls != nth) {
            return false;
        }
        failed = true;
        return true;
    }
    Step step;
    int nth;
    int calls = 0;
};

// Every file operation of the installation made to fail in turn, at each of its
// calls: the game folder keeps every file and byte, nothing else appears, and
// the player is told which file could not be written. Prints the campaign's
// table. The game folder has its own "ver" and an older "patch.xp3", so that
// both the writes in place and the swaps are exercised.
TEST_F(Installing, FaultAtAnyStepLeavesTheGameFolderAsItWas) {
    using Step = FailingInstallCalls::Step;
    struct Case {
        const char* name;
        Step step;
        int calls; // how many calls of the operation an installation makes
    };
    const Case cases[] = {
        {"create", Step::Create, 3},
        {"short write", Step::ShortWrite, 3},
        {"failed write", Step::FailedWrite, 3},
        {"close", Step::Close, 3},
        {"rename", Step::Rename, 4},
    };
    std::printf("%-13s %-4s %-10s %-14s %s\n", "step", "call", "outcome", "file named",
                "game folder");
    for (const Case& c : cases) {
        for (int nth = 1; nth <= c.calls; ++nth) {
            WideTempFolder game;
            game.Write(L"brevanto.exe", GameExe);
            game.Write(L"ver", GameVer);
            game.Write(L"patch.xp3", "older archive");
            const std::vector<std::wstring> entries = game.Entries();
            FailingInstallCalls calls(c.step, nth);
            const InstallResult result =
                InstallPatch(game.Path(), GetModuleHandleW(nullptr), calls);
            const bool unchanged = game.Entries() == entries && game.Read(L"ver") == GameVer &&
                                   game.Read(L"patch.xp3") == "older archive" &&
                                   game.Read(L"brevanto.exe") == GameExe;
            EXPECT_TRUE(calls.failed) << c.name << " " << nth;
            EXPECT_EQ(result.status, InstallStatus::WriteFailed) << c.name << " " << nth;
            EXPECT_EQ(result.failedFile.rfind(game.Path(), 0), 0u) << c.name << " " << nth;
            EXPECT_TRUE(unchanged) << c.name << " " << nth;
            const std::wstring wideName = result.failedFile.substr(game.Path().size());
            std::string named(wideName.size() * 4, '\0');
            named.resize(static_cast<std::size_t>(WideCharToMultiByte(
                CP_UTF8, 0, wideName.c_str(), static_cast<int>(wideName.size()), named.data(),
                static_cast<int>(named.size()), nullptr, nullptr)));
            std::printf("%-13s %-4d %-10s %-14s %s\n", c.name, nth,
                        result.status == InstallStatus::WriteFailed ? "error box" : "WRONG",
                        named.c_str(), unchanged ? "unchanged" : "CHANGED");
        }
    }
}

TEST(WriteResource, MissingResourceTouchesNoFile) {
    WideTempFolder folder;
    EXPECT_FALSE(WriteResourceToFile(GetModuleHandleW(nullptr), 999, folder.Path() + L"x"));
    EXPECT_TRUE(folder.Entries().empty());
}

} // namespace
} // namespace ombrix
