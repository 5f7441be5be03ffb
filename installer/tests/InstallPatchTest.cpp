// The installation on real folders, from a small payload linked into this test.
#include "InstallPatch.h"
#include "res/resource.h"
#include "UiDriver.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace ombrix {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TempFolder;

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
        EXPECT_EQ(folder.Read(Readme), ResourceBytes(IDR_README));
        EXPECT_EQ(folder.Read(L"patch.xp3"), ResourceBytes(IDR_PATCH_ARCHIVE));
        EXPECT_EQ(folder.Read(L"ver"), ResourceBytes(IDR_VERSION_TEXT));
        EXPECT_EQ(folder.Read(L"brevanto.exe"), GameExe);
        EXPECT_EQ(folder.Entries(),
                  (std::vector<std::wstring>{L"brevanto.exe", L"patch.xp3", L"ver", Readme}));
    }

    TempFolder folder;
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
    std::function<void(const TempFolder&)> prepare;
    InstallStatus status;
};

TEST_F(Installing, MarkersDecideWhetherThisIsTheGameFolder) {
    const MarkerCase cases[] = {
        {"empty folder", [](const TempFolder&) {}, InstallStatus::NotGameFolder},
        {"no game executable", [](const TempFolder& f) { f.Write(L"ver", GameVer); },
         InstallStatus::NotGameFolder},
        {"no version file", [](const TempFolder& f) { f.Write(L"brevanto.exe", GameExe); },
         InstallStatus::NotGameFolder},
        {"names in other case",
         [](const TempFolder& f) {
             f.Write(L"BREVANTO.EXE", GameExe);
             f.Write(L"Ver", GameVer);
         },
         InstallStatus::Installed},
        {"a folder named like the game executable",
         [](const TempFolder& f) {
             f.MakeFolder(L"brevanto.exe");
             f.Write(L"ver", GameVer);
         },
         InstallStatus::Installed},
    };
    for (const auto& c : cases) {
        TempFolder other;
        c.prepare(other);
        const std::vector<std::wstring> before = other.Entries();
        const InstallResult result = InstallPatch(other.Path(), GetModuleHandleW(nullptr));
        EXPECT_EQ(result.status, c.status) << c.name;
        if (c.status == InstallStatus::NotGameFolder) {
            EXPECT_EQ(other.Entries(), before) << c.name;
        } else {
            EXPECT_EQ(other.Read(L"patch.xp3"), ResourceBytes(IDR_PATCH_ARCHIVE)) << c.name;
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
        TempFolder game;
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
        EXPECT_EQ(failed.file, game.Path() + held);
        EXPECT_NE(failed.error, 0u);
        EXPECT_EQ(game.Entries(), entries);
        EXPECT_EQ(game.Read(L"ver"), GameVer);
        EXPECT_EQ(game.Read(L"patch.xp3"), "old archive");
        EXPECT_EQ(game.Read(Readme), "old readme");
        CloseHandle(holder);

        EXPECT_EQ(InstallPatch(game.Path(), GetModuleHandleW(nullptr)).status,
                  InstallStatus::Installed);
        EXPECT_EQ(game.Read(L"patch.xp3"), ResourceBytes(IDR_PATCH_ARCHIVE));
    }
}

TEST_F(Installing, AFolderOrAReadOnlyFileInTheWayChangesNothing) {
    // A folder named "ver" passes the check but cannot be replaced by a file.
    folder.Write(L"brevanto.exe", GameExe);
    folder.MakeFolder(L"ver");
    InstallResult result = Install();
    EXPECT_EQ(result.status, InstallStatus::WriteFailed);
    EXPECT_EQ(result.file, folder.Path() + L"ver");
    EXPECT_EQ(folder.Entries(), (std::vector<std::wstring>{L"brevanto.exe", L"ver"}));

    TempFolder readOnly;
    readOnly.Write(L"brevanto.exe", GameExe);
    readOnly.Write(L"ver", GameVer);
    ASSERT_TRUE(SetFileAttributesW((readOnly.Path() + L"ver").c_str(), FILE_ATTRIBUTE_READONLY));
    result = InstallPatch(readOnly.Path(), GetModuleHandleW(nullptr));
    EXPECT_EQ(result.status, InstallStatus::ReadOnly);
    EXPECT_EQ(result.file, readOnly.Path() + L"ver");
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

// Tests wait out no transient holds: a failure injected below is meant to stay.
InstallOptions Impatient() {
    InstallOptions options;
    options.transientHoldMs = 0;
    return options;
}

// Fails the n-th call of one file operation, and the same call again when it is
// retried; optionally every later call of that operation too (`lasting`), so that
// putting things back fails as well. Writes do part of their work for real first.
class FailingInstallCalls : public InstallFileCalls {
public:
    enum class Step { Create, ShortWrite, FailedWrite, Flush, Close, Link, Rename, Delete };
    FailingInstallCalls(Step step, int nth, bool lasting = false)
        : step(step), nth(nth), lasting(lasting) {}

    HANDLE CreateNew(const wchar_t* path) override {
        if (Due(Step::Create, path)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return InstallFileCalls::CreateNew(path);
    }
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
        if (Due(Step::ShortWrite, L"")) {
            return InstallFileCalls::Write(file, bytes, size / 2, written);
        }
        if (Due(Step::FailedWrite, L"")) {
            InstallFileCalls::Write(file, bytes, size / 2, written);
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        return InstallFileCalls::Write(file, bytes, size, written);
    }
    BOOL Flush(HANDLE file) override {
        return Due(Step::Flush, L"") ? Fail(ERROR_DISK_FULL) : InstallFileCalls::Flush(file);
    }
    BOOL Close(HANDLE file) override {
        const BOOL closed = InstallFileCalls::Close(file);
        return Due(Step::Close, L"") ? Fail(ERROR_DISK_FULL) : closed;
    }
    BOOL Link(const wchar_t* existing, const wchar_t* newName) override {
        return Due(Step::Link, newName) ? Fail(ERROR_SHARING_VIOLATION)
                                        : InstallFileCalls::Link(existing, newName);
    }
    BOOL Rename(const wchar_t* from, const wchar_t* to, bool replace) override {
        return Due(Step::Rename, std::wstring(from) + L">" + to)
                   ? Fail(ERROR_SHARING_VIOLATION)
                   : InstallFileCalls::Rename(from, to, replace);
    }
    BOOL Delete(const wchar_t* path) override {
        return Due(Step::Delete, path) ? Fail(ERROR_ACCESS_DENIED) : InstallFileCalls::Delete(path);
    }

    bool failed = false;

private:
    bool Due(Step candidate, const std::wstring& call) {
        if (candidate != step) {
            return false;
        }
        if (failed) {
            return lasting || call == failedCall;
        }
        if (++calls != nth) {
            return false;
        }
        failed = true;
        failedCall = call;
        return true;
    }
    BOOL Fail(DWORD error) {
        SetLastError(error);
        return FALSE;
    }
    Step step;
    int nth;
    bool lasting;
    int calls = 0;
    std::wstring failedCall;
};

std::string Narrow(const std::wstring& text) {
    return uidriver::Utf8(text);
}

// A game folder with its own "ver" and an older "patch.xp3" but no readme, so
// that files added, files replaced and the journal are all exercised.
struct EarlierPatchFolder {
    EarlierPatchFolder() {
        game.Write(L"brevanto.exe", GameExe);
        game.Write(L"ver", GameVer);
        game.Write(L"patch.xp3", "older archive");
        entries = game.Entries();
    }
    bool Unchanged() const {
        return game.Entries() == entries && game.Read(L"ver") == GameVer &&
               game.Read(L"patch.xp3") == "older archive" && game.Read(L"brevanto.exe") == GameExe;
    }
    TempFolder game;
    std::vector<std::wstring> entries;
};

// Every file operation of the installation made to fail in turn, at each of its
// calls: the game folder keeps every file and byte, nothing else appears, and
// the player is told which file could not be written. Prints the campaign's
// table.
TEST_F(Installing, FaultAtAnyStepLeavesTheGameFolderAsItWas) {
    using Step = FailingInstallCalls::Step;
    struct Case {
        const char* name;
        Step step;
        int calls; // how many calls of the operation an installation makes
    };
    // The journal, then three payloads, each with one piece of writing here.
    const Case cases[] = {
        {"create", Step::Create, 4},  {"short write", Step::ShortWrite, 4},
        {"failed write", Step::FailedWrite, 4}, {"flush", Step::Flush, 4},
        {"close", Step::Close, 4},    {"link", Step::Link, 2},
        {"rename", Step::Rename, 5},
    };
    std::printf("%-13s %-4s %-10s %-24s %s\n", "step", "call", "outcome", "file named",
                "game folder");
    for (const Case& c : cases) {
        for (int nth = 1; nth <= c.calls; ++nth) {
            EarlierPatchFolder folder;
            FailingInstallCalls calls(c.step, nth);
            const InstallResult result =
                InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), calls, Impatient());
            const bool unchanged = folder.Unchanged();
            EXPECT_TRUE(calls.failed) << c.name << " " << nth;
            EXPECT_EQ(result.status, InstallStatus::WriteFailed) << c.name << " " << nth;
            EXPECT_EQ(result.file.rfind(folder.game.Path(), 0), 0u) << c.name << " " << nth;
            EXPECT_NE(result.error, 0u) << c.name << " " << nth;
            EXPECT_TRUE(unchanged) << c.name << " " << nth;
            std::printf("%-13s %-4d %-10s %-24s %s\n", c.name, nth,
                        result.status == InstallStatus::WriteFailed ? "error box" : "WRONG",
                        Narrow(result.file.substr(folder.game.Path().size())).c_str(),
                        unchanged ? "unchanged" : "CHANGED");
        }
    }
}

// Fails the version text's rename into place, then every removal of the readme
// that the run added: its undo cannot remove it.
class ReadmeStaysCalls : public FailingInstallCalls {
public:
    ReadmeStaysCalls() : FailingInstallCalls(Step::Rename, 4) {}
    BOOL Delete(const wchar_t* path) override {
        if (std::wstring(path).size() >= Readme.size() &&
            std::wstring(path).compare(std::wstring(path).size() - Readme.size(), Readme.size(),
                                       Readme) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return FailingInstallCalls::Delete(path);
    }
};

// When putting things back fails too, the player is not told that the folder
// is unchanged: the result names the game file and where its former content is
// kept, and the next run, with the cause gone, puts everything back.
TEST_F(Installing, AFailedRollbackNamesTheFileAndTheNextRunPutsItBack) {
    // The renames: journal, readme in, archive in, version text in. From the
    // version text's on every rename fails: the version text is still the
    // former file, but the archive's former content cannot go back.
    {
        EarlierPatchFolder folder;
        FailingInstallCalls calls(FailingInstallCalls::Step::Rename, 4, true);
        const InstallResult result =
            InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), calls, Impatient());
        EXPECT_EQ(result.status, InstallStatus::NotRestored);
        EXPECT_EQ(result.file, folder.game.Path() + L"patch.xp3");
        EXPECT_EQ(result.keptAt, folder.game.Path() + L"patch.xp3.ombrix-old");
        EXPECT_EQ(folder.game.Read(L"patch.xp3.ombrix-old"), "older archive");
        EXPECT_EQ(folder.game.Read(L"ver"), GameVer);
        EXPECT_FALSE(folder.Unchanged());
        EXPECT_EQ(RecoverInterruptedInstall(folder.game.Path()).status, InstallStatus::Installed);
        EXPECT_TRUE(folder.Unchanged()) << Narrow(folder.game.Path());
    }
    {
        EarlierPatchFolder folder;
        ReadmeStaysCalls calls;
        const InstallResult result =
            InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), calls, Impatient());
        EXPECT_EQ(result.status, InstallStatus::NotRestored);
        EXPECT_EQ(result.file, folder.game.Path() + Readme);
        EXPECT_TRUE(result.keptAt.empty());
        EXPECT_EQ(RecoverInterruptedInstall(folder.game.Path()).status, InstallStatus::Installed);
        EXPECT_TRUE(folder.Unchanged()) << Narrow(folder.game.Path());
        EXPECT_EQ(InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr)).status,
                  InstallStatus::Installed);
        EXPECT_EQ(folder.game.Read(L"patch.xp3"), ResourceBytes(IDR_PATCH_ARCHIVE));
    }
}

TEST(WriteResource, MissingResourceTouchesNoFile) {
    TempFolder folder;
    DWORD error = 0;
    EXPECT_FALSE(WriteResourceToFile(GetModuleHandleW(nullptr), 999, folder.Path() + L"x", error));
    EXPECT_NE(error, 0u);
    EXPECT_TRUE(folder.Entries().empty());
}

} // namespace
} // namespace ombrix

namespace ombrix {
namespace {

// Game files that are symbolic links to files outside the game folder (made by
// links.sh, since Wine's programs cannot make them): renaming or deleting
// through a link could move or destroy the file it points to, so the
// installation refuses, naming the file, before it changes anything.
TEST(Links, ALinkedGameFileIsRefusedAndTheFileItPointsToIsLeftAlone) {
    wchar_t root[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"OMBRIX_LINK_CASES", root, MAX_PATH), 0u)
        << "runs through installer/tests/links.sh, which makes the links";
    for (const std::wstring name : {L"patch.xp3", L"ver"}) {
        SCOPED_TRACE(uidriver::Utf8(name));
        const std::wstring folder = std::wstring(root) + L"\\" + name + L"-link\\";
        const std::wstring outside = std::wstring(root) + L"\\outside\\" + name;
        const std::string before = ReadWholeFile(outside);
        InstallOptions options;
        options.transientHoldMs = 0;
        const InstallResult result =
            InstallPatch(folder, GetModuleHandleW(nullptr), InstallFileCalls::System(), options);
        EXPECT_EQ(result.status, InstallStatus::Link);
        EXPECT_EQ(result.file, folder + name);
        EXPECT_EQ(ReadWholeFile(outside), before);
        EXPECT_EQ(ReadWholeFile(folder + name), before);
    }
}

} // namespace
} // namespace ombrix
