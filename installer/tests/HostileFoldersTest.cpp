// Game folders made hostile, as an adversary or a damaged disk leaves them: the
// installer's own names or the game's files as links to a folder outside
// (made by hostile.sh, which Wine's programs cannot), a journal or a backup
// manifest naming places outside or names Windows takes for something else,
// a journal whose bytes never reached the disk. The real Ombrix.exe, silent,
// installs or restores in each; the exit code is the true one, the folder
// outside never changes (hostile.sh compares it byte for byte afterwards), a
// forged file is kept, and without /S the box at start names what it refused.
#include "Journal.h"
#include "MessageBoxes.h"
#include "TempFolder.h"
#include "UiDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using uidriver::Process;

std::wstring Root() {
    wchar_t root[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"OMBRIX_HOSTILE", root, MAX_PATH) == 0) {
        return {};
    }
    return std::wstring(root) + L"\\";
}

std::string Read(const std::wstring& path) {
    return testsupport::ReadWholeFile(path);
}

void Write(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
}

// The installer of this build, put into `folder` (as a second name: it is large).
void PutInstaller(const std::wstring& folder) {
    const std::wstring built = uidriver::FolderOfThisProgram() + L"Ombrix.exe";
    const std::wstring exe = folder + L"Ombrix.exe";
    if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !CreateHardLinkW(exe.c_str(), built.c_str(), nullptr)) {
        ASSERT_TRUE(CopyFileW(built.c_str(), exe.c_str(), FALSE));
    }
}

std::optional<DWORD> RunSilently(const std::wstring& folder, const std::wstring& arguments) {
    Process installer = Process::Start(folder + L"Ombrix.exe", folder, arguments);
    return installer.WaitForExit(uidriver::Scaled(120000));
}

std::wstring ModeArguments(bool restore) {
    return restore ? L"/S /restore" : L"/S";
}

const wchar_t* ModeName(bool restore) {
    return restore ? L"restore" : L"install";
}

// The cases hostile.sh made, with the exit codes of /S and /S /restore: a link
// is refused (3, "failed, the folder as before"); a restore without a backup
// finds nothing to restore (6); an installation that never touches the linked
// kept file installs.
TEST(HostileFolders, ALinkIsNeverFollowedForAChange) {
    const std::wstring root = Root();
    ASSERT_FALSE(root.empty()) << "runs through installer/tests/hostile.sh, which makes the links";
    struct Case {
        const wchar_t* name;
        DWORD install;
        DWORD restore;
    };
    const Case cases[] = {
        {L"run-folder-link", 3, 3},
        {L"link-in-run-folder", 3, 3},
        {L"journal-link", 3, 3},
        {L"backup-folder-link", 3, 3},
        {L"empty-backup-folder-link", 3, 3},
        {L"kept-file-link", 0, 3},
        {L"ver-link", 3, 6},
        {L"archive-link", 3, 6},
    };
    for (const Case& c : cases) {
        for (const bool restore : {false, true}) {
            const std::wstring folder = root + c.name + L"-" + ModeName(restore) + L"\\";
            SCOPED_TRACE(uidriver::Utf8(folder));
            PutInstaller(folder);
            EXPECT_EQ(RunSilently(folder, ModeArguments(restore)),
                      std::optional<DWORD>(restore ? c.restore : c.install));
        }
    }
}

// Without /S, a link where the installer keeps its own folder is named in the
// box at start, and nothing changes.
TEST(HostileFolders, TheBoxAtStartNamesTheLink) {
    const std::wstring root = Root();
    ASSERT_FALSE(root.empty()) << "runs through installer/tests/hostile.sh, which makes the links";
    const std::wstring folder = root + L"run-folder-link-install\\";
    PutInstaller(folder);
    Process installer = Process::Start(folder + L"Ombrix.exe", folder);
    const auto box = uidriver::TakeMessageBox(installer, uidriver::Scaled(30000));
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"安装程序");
    EXPECT_EQ(box->icon, uidriver::BoxIcon::Stop);
    EXPECT_NE(box->text.find(folder + L"ombrix-install.files"), std::wstring::npos)
        << uidriver::Utf8(box->text);
    EXPECT_NE(box->text.find(L"链接"), std::wstring::npos) << uidriver::Utf8(box->text);
    installer.Kill();
}

// Journals and manifests that name places the installer never uses: each is
// kept, nothing is done, and the exit code says so (7); the same box at start.
// A journal of zeros is a run whose plan never reached the disk: removed, and
// the run goes on.
TEST(HostileFolders, AForgedJournalOrManifestIsKeptAndNothingIsDone) {
    const std::wstring root = Root();
    ASSERT_FALSE(root.empty()) << "runs through installer/tests/hostile.sh, which makes the folders";
    const ombrix::JournalRecords records(0x5eed);
    const std::wstring run = L"ombrix-install.files\\";
    const auto plan = [&](const std::wstring& target, const std::wstring& source,
                          const std::wstring& aside, bool removes) {
        return records.Begin() + records.Plan({{target, source, aside, true, removes}});
    };
    const std::string manifest = "Ombrix backup manifest 1\r\npatch\t1.0\tt\r\n";
    struct Case {
        const wchar_t* name;
        const wchar_t* file; // the forged file, relative to the game folder
        std::string bytes;
        DWORD install;
        DWORD restore;
    };
    const Case cases[] = {
        {L"journal-climbs-out", L"ombrix-install.journal",
         plan(L"..\\outside\\a.txt", run + L"x", run + L"x.old", false), 7, 7},
        {L"journal-absolute", L"ombrix-install.journal",
         plan(L"ver", root + L"outside\\ver", run + L"ver.old", false), 7, 7},
        {L"journal-stream", L"ombrix-install.journal",
         plan(L"ver", run + L"ver", L"ver:old", false), 7, 7},
        {L"journal-device", L"ombrix-install.journal", plan(L"CON", L"", run + L"c.old", true), 7,
         7},
        {L"journal-zeros", L"ombrix-install.journal", std::string(4096, '\0'), 0, 6},
        {L"manifest-climbs-out", L"汉化补丁备份\\备份清单.txt",
         manifest + "kept\t..\\outside\\a.txt\r\nend\r\n", 7, 7},
        {L"manifest-device", L"汉化补丁备份\\备份清单.txt", manifest + "added\tNUL\r\nend\r\n", 7,
         7},
    };
    for (const Case& c : cases) {
        for (const bool restore : {false, true}) {
            const std::wstring folder = root + c.name + L"-" + ModeName(restore) + L"\\";
            SCOPED_TRACE(uidriver::Utf8(folder));
            CreateDirectoryW(folder.c_str(), nullptr);
            CreateDirectoryW((folder + L"汉化补丁备份").c_str(), nullptr);
            Write(folder + L"brevanto.exe", "MZ the game");
            Write(folder + L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
            Write(folder + c.file, c.bytes);
            if (std::wstring(c.file).find(L"汉化补丁备份") == std::wstring::npos) {
                RemoveDirectoryW((folder + L"汉化补丁备份").c_str());
            }
            PutInstaller(folder);
            const DWORD expected = restore ? c.restore : c.install;
            EXPECT_EQ(RunSilently(folder, ModeArguments(restore)), std::optional<DWORD>(expected));
            if (expected == 7) {
                EXPECT_EQ(Read(folder + c.file), c.bytes) << "the forged file was not kept";
                EXPECT_EQ(Read(folder + L"ver"), "Sarneth\r\nKelvara\r\n1.0\r\n");
            }
        }
    }
    // Without /S the box at start says so, naming the journal.
    const std::wstring folder = root + L"journal-climbs-out-install\\";
    Process installer = Process::Start(folder + L"Ombrix.exe", folder);
    const auto box = uidriver::TakeMessageBox(installer, uidriver::Scaled(30000));
    ASSERT_TRUE(box.has_value());
    EXPECT_NE(box->text.find(folder + L"ombrix-install.journal"), std::wstring::npos)
        << uidriver::Utf8(box->text);
    EXPECT_NE(box->text.find(L"不信任"), std::wstring::npos) << uidriver::Utf8(box->text);
    installer.Kill();
}

} // namespace
