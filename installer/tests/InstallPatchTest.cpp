// The installation on real folders, from a small payload linked into this test.
#include "Backup.h"
#include "GameFiles.h"
#include "Versions.h"
#include "Installation.h"
#include "InstallRun.h"
#include "resource.h"
#include "UiDriver.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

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
        EXPECT_EQ(folder.Entries(), (std::vector<std::wstring>{L"brevanto.exe", L"patch.xp3", L"ver",
                                                               BackupFolderName, Readme}));
    }

    TempFolder folder;
};

TEST_F(Installing, WritesTheThreePayloadFilesByteForByte) {
    MakeGameFolder();
    const InstallResult result = Install();
    EXPECT_EQ(result.status, InstallStatus::Installed)
        << uidriver::Utf8(result.file) << " error " << result.error;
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

// The test module's own payload is intact; one whose bytes do not match the
// recorded checksums is refused before any game file changes, and nothing of
// the attempt stays.
TEST_F(Installing, ADamagedPayloadIsRefusedBeforeAnyGameFileChanges) {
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

    // A module without the record at all is refused too, before anything is written.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    EXPECT_FALSE(PayloadIntact(kernel));
    EXPECT_EQ(InstallPatch(folder.Path(), kernel).status, InstallStatus::PayloadDamaged);
    EXPECT_EQ(folder.Entries(), before);
}

// Tests wait out no transient holds: a failure injected below is meant to stay.
InstallOptions Impatient() {
    InstallOptions options;
    options.transientHoldMs = 0;
    return options;
}

using platform::FileStep;

// How a call made to fail fails, and what it leaves on the disk.
enum class Outcome {
    Refused, // nothing done, the error reported
    Short,   // a write of half the bytes, reported as done (a full disk)
    Torn,    // half the bytes of a write reached the file, then the error
    Closed,  // a close that fails: the handle is gone all the same
};

// Fails the n-th call of one file operation with an error the system documents
// for it, leaving the files as that outcome leaves them, and the same call
// again when it is retried; optionally every later call of that operation too
// (`lasting`), so that putting things back fails as well. Of the opens, those
// that make a new file count (CREATE_NEW: the journal, then each payload).
class FailingInstallCalls : public platform::HookedFileCalls {
public:
    FailingInstallCalls(FileStep step, Outcome outcome, int nth, DWORD error,
                        bool lasting = false)
        : step(step), outcome(outcome), nth(nth), error(error), lasting(lasting) {}

    bool failed = false;

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
        if (call.step != step ||
            (call.step == FileStep::Open && call.disposition != CREATE_NEW) ||
            !Due(Identity(call))) {
            return make();
        }
        switch (outcome) {
        case Outcome::Refused:
            break;
        case Outcome::Short:
            return Inner().Write(call.file, call.bytes, call.size / 2, call.done);
        case Outcome::Torn:
            Inner().Write(call.file, call.bytes, call.size / 2, call.done);
            break;
        case Outcome::Closed:
            make();
            break;
        }
        SetLastError(error);
        return FALSE;
    }

private:
    // What a retry of a call repeats: the names it acts on. Calls on a handle
    // cannot be told apart, so once one failed, each later one is taken for its
    // retry; each flush of a folder is a step of its own, never a retry.
    std::wstring Identity(const platform::FileCall& call) {
        if (call.step == FileStep::FlushFolder) {
            return std::to_wstring(++folderFlushes);
        }
        std::wstring identity = call.path != nullptr ? call.path : L"";
        if (call.other != nullptr) {
            identity += std::wstring(L">") + call.other;
        }
        return identity;
    }
    bool Due(const std::wstring& call) {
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
    FileStep step;
    Outcome outcome;
    int nth;
    DWORD error;
    bool lasting;
    int calls = 0;
    int folderFlushes = 0;
    std::wstring failedCall;
};

std::string Narrow(const std::wstring& text) {
    return uidriver::Utf8(text);
}

using Content = std::map<std::wstring, std::string>;
const std::wstring InBackup = std::wstring(BackupFolderName) + L"\\";
const std::wstring Manifest = InBackup + ManifestName;

// What an installation over `before` leaves: the payload under its names, the
// former files the first installation replaced kept in the backup folder, and
// its manifest, here read back as the names it keeps and adds.
struct Expected {
    Content files; // without the manifest
    std::vector<std::wstring> kept;
    std::vector<std::wstring> added;
};

Expected InstalledOver(const Content& before) {
    Expected expected{before, {}, {}};
    const std::pair<std::wstring, WORD> payload[] = {
        {Readme, IDR_README}, {L"patch.xp3", IDR_PATCH_ARCHIVE}, {L"ver", IDR_VERSION_TEXT}};
    for (const auto& [name, id] : payload) {
        const auto former = before.find(name);
        if (former != before.end()) {
            expected.files[InBackup + name] = former->second;
            expected.kept.push_back(name);
        } else {
            expected.added.push_back(name);
        }
        expected.files[name] = ResourceBytes(id);
    }
    return expected;
}

bool Matches(const TempFolder& folder, const Expected& expected) {
    Content files = folder.Content();
    const auto manifest = files.find(Manifest);
    if (manifest == files.end()) {
        return false;
    }
    const std::optional<BackupManifest> read = ParseManifest(manifest->second);
    files.erase(manifest);
    return files == expected.files && read && read->kept == expected.kept &&
           read->added == expected.added;
}

// A game folder with its own "ver" and an older "patch.xp3" but no readme, so
// that files added, files replaced and the journal are all exercised; or that
// folder once installed already (`installedOnce`), so that the run finds a
// backup and replaces patch files.
struct EarlierPatchFolder {
    explicit EarlierPatchFolder(bool installedOnce = false) {
        game.Write(L"brevanto.exe", GameExe);
        game.Write(L"ver", GameVer);
        game.Write(L"patch.xp3", "older archive");
        original = game.Content();
        installed = InstalledOver(original);
        if (installedOnce) {
            EXPECT_EQ(InstallPatch(game.Path(), GetModuleHandleW(nullptr)).status,
                      InstallStatus::Installed);
        }
        before = game.Content();
    }
    bool Unchanged() const { return game.Content() == before; }
    bool Installed() const { return Matches(game, installed); }
    TempFolder game;
    Content original; // before any installation
    Content before;   // before this run
    Expected installed;
};

// Every file operation of the installation made to fail in turn, at each of its
// calls, with each outcome the system documents for it: the game folder ends as
// it was or fully installed, now or after the next start, and the result says
// which (an error box exactly when the folder is unchanged). Outcomes the
// installation can work around (no hard links on FAT, a folder flush the file
// system does not offer) install. Prints the campaign's table.
TEST_F(Installing, EveryDocumentedOutcomeOfEveryStepEndsOldOrNew) {
    // Undecided: the plan's flush failed, and so did the flush of the undo's
    // record: the plan may be on the disk, so the run says it could not put
    // everything back, and the next start ends the run one way or the other,
    // as the journal on the disk says. Refused: a name could not be looked at
    // for a link, so nothing is changed; the box says why.
    enum class Ends { Unchanged, Installed, Undecided, Refused };
    struct Case {
        const char* name;
        FileStep step;
        Outcome outcome;
        DWORD error;
        int from; // the calls of the operation that fail in turn, from..to
        int to;
        Ends ends;
        bool again = false; // over an installation: the former files are the patch's
    };
    // The calls an installation over the earlier patch's folder makes, in order:
    // creates: the journal, the manifest, the readme, the version text, the
    // archive; writes: the journal's beginning, the same four files, the plan;
    // flushes: the four files, the plan; closes: the four files, then the journal;
    // links: the two former files; moves: three payloads into place, the two
    // former files into the backup, the manifest; folder makes: the run's before
    // the plan, the backup after it; folder flushes: two before the plan (the
    // game's and the run's), three after the swap (those and the backup), before
    // success is reported, the game's in the clean-up; inspections (for links):
    // the run's folder before the lock, the backup folder, the three targets and
    // the game folder itself (asked once for the whole run), and the run's folder
    // in the clean-up; a listing of the run's folder in the clean-up. Over an
    // installation: four second names (the manifest's too), four renames, four of
    // them deleted.
    const Case cases[] = {
        // A journal that exists already is another copy's.
        {"create journal: exists", FileStep::Open, Outcome::Refused, ERROR_FILE_EXISTS, 1, 1, Ends::Refused},
        {"create: exists", FileStep::Open, Outcome::Refused, ERROR_FILE_EXISTS, 2, 5, Ends::Unchanged},
        {"create: full", FileStep::Open, Outcome::Refused, ERROR_DISK_FULL, 1, 5, Ends::Unchanged},
        {"create: in use", FileStep::Open, Outcome::Refused, ERROR_SHARING_VIOLATION, 1, 5, Ends::Unchanged},
        {"make folder: full", FileStep::MakeFolder, Outcome::Refused, ERROR_DISK_FULL, 1, 2, Ends::Unchanged},
        {"make folder: denied", FileStep::MakeFolder, Outcome::Refused, ERROR_ACCESS_DENIED, 1, 2, Ends::Unchanged},
        {"short write", FileStep::Write, Outcome::Short, 0, 1, 6, Ends::Unchanged},
        {"write: full", FileStep::Write, Outcome::Torn, ERROR_DISK_FULL, 1, 6, Ends::Unchanged},
        {"flush: device", FileStep::Flush, Outcome::Refused, ERROR_IO_DEVICE, 1, 4, Ends::Unchanged},
        {"flush: device, plan", FileStep::Flush, Outcome::Refused, ERROR_IO_DEVICE, 5, 5, Ends::Undecided},
        {"close", FileStep::Close, Outcome::Closed, ERROR_IO_DEVICE, 1, 4, Ends::Unchanged},
        {"close: journal", FileStep::Close, Outcome::Closed, ERROR_IO_DEVICE, 5, 5, Ends::Installed},
        {"link: in use", FileStep::Link, Outcome::Refused, ERROR_SHARING_VIOLATION, 1, 2, Ends::Unchanged},
        {"link: denied", FileStep::Link, Outcome::Refused, ERROR_ACCESS_DENIED, 1, 2, Ends::Unchanged},
        {"link: exists", FileStep::Link, Outcome::Refused, ERROR_ALREADY_EXISTS, 1, 2, Ends::Unchanged},
        {"link: no links (FAT)", FileStep::Link, Outcome::Refused, ERROR_INVALID_FUNCTION, 1, 2, Ends::Installed},
        {"link: too many", FileStep::Link, Outcome::Refused, ERROR_TOO_MANY_LINKS, 1, 2, Ends::Installed},
        {"move: in use", FileStep::Move, Outcome::Refused, ERROR_SHARING_VIOLATION, 1, 6, Ends::Unchanged},
        {"move: denied", FileStep::Move, Outcome::Refused, ERROR_ACCESS_DENIED, 1, 6, Ends::Unchanged},
        {"move: other drive", FileStep::Move, Outcome::Refused, ERROR_NOT_SAME_DEVICE, 1, 6, Ends::Unchanged},
        {"folder flush: refused", FileStep::FlushFolder, Outcome::Refused, ERROR_ACCESS_DENIED, 1, 6, Ends::Installed},
        {"folder flush: none", FileStep::FlushFolder, Outcome::Refused, ERROR_INVALID_FUNCTION, 1, 6, Ends::Installed},
        {"folder flush: device", FileStep::FlushFolder, Outcome::Refused, ERROR_IO_DEVICE, 1, 5, Ends::Unchanged},
        {"folder flush: dev, after", FileStep::FlushFolder, Outcome::Refused, ERROR_IO_DEVICE, 6, 6, Ends::Installed},
        {"inspect: denied", FileStep::Inspect, Outcome::Refused, ERROR_ACCESS_DENIED, 1, 6, Ends::Refused},
        {"inspect: denied, after", FileStep::Inspect, Outcome::Refused, ERROR_ACCESS_DENIED, 7, 7, Ends::Installed},
        {"list: denied", FileStep::List, Outcome::Refused, ERROR_ACCESS_DENIED, 1, 1, Ends::Installed},
        {"again: link in use", FileStep::Link, Outcome::Refused, ERROR_SHARING_VIOLATION, 1, 4, Ends::Unchanged, true},
        {"again: move in use", FileStep::Move, Outcome::Refused, ERROR_SHARING_VIOLATION, 1, 4, Ends::Unchanged, true},
        {"again: delete aside", FileStep::Delete, Outcome::Refused, ERROR_SHARING_VIOLATION, 1, 4, Ends::Installed, true},
        {"journal mark", FileStep::DeleteOnClose, Outcome::Refused, ERROR_INVALID_PARAMETER, 1, 1, Ends::Installed},
    };
    std::printf("%-22s %-4s %-16s %-12s %s\n", "outcome", "call", "result", "folder", "next start");
    for (const Case& c : cases) {
        for (int nth = c.from; nth <= c.to; ++nth) {
            SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(nth));
            EarlierPatchFolder folder(c.again);
            FailingInstallCalls calls(c.step, c.outcome, nth, c.error);
            const InstallResult result =
                InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), calls, Impatient());
            EXPECT_TRUE(calls.failed) << "the step was never reached";
            const bool unchanged = folder.Unchanged();
            const bool installed = folder.Installed();
            if (c.ends == Ends::Unchanged || c.ends == Ends::Refused) {
                if (c.ends == Ends::Unchanged) {
                    EXPECT_EQ(result.status, InstallStatus::WriteFailed)
                        << Narrow(result.file) << " " << result.error;
                } else {
                    EXPECT_NE(result.status, InstallStatus::Installed);
                }
                EXPECT_EQ(result.file.rfind(folder.game.Path(), 0), 0u);
                EXPECT_NE(result.error, 0u);
                EXPECT_TRUE(unchanged);
            } else if (c.ends == Ends::Undecided) {
                EXPECT_EQ(result.status, InstallStatus::NotRestored);
                EXPECT_EQ(result.file, folder.game.Path() + L"ombrix-install.journal");
            } else {
                EXPECT_EQ(result.status, InstallStatus::Installed);
                // A file of the run's own that stayed is named, and the next
                // start removes it.
                EXPECT_TRUE(installed || !result.leftover.empty());
            }
            // The next start leaves exactly the old or the new folder.
            const InstallResult next = RecoverInterruptedInstall(folder.game.Path());
            EXPECT_EQ(next.status, InstallStatus::Installed);
            const bool clean = c.ends == Ends::Unchanged || c.ends == Ends::Refused
                                   ? folder.Unchanged()
                               : c.ends == Ends::Installed ? folder.Installed()
                                                           : folder.Unchanged() || folder.Installed();
            EXPECT_TRUE(clean) << [&] {
                std::string names;
                for (const auto& [name, bytes] : folder.game.Content()) {
                    names += Narrow(name) + " (" + std::to_string(bytes.size()) + ") ";
                }
                return names;
            }();
            std::printf("%-22s %-4d %-16s %-12s %s\n", c.name, nth,
                        result.status == InstallStatus::Installed     ? "installed"
                        : result.status == InstallStatus::WriteFailed ? "error box"
                        : result.status == InstallStatus::NotRestored ? "not restored"
                        : c.ends == Ends::Refused                     ? "refusal box"
                                                                      : "OTHER",
                        unchanged   ? "unchanged"
                        : installed ? "installed"
                        : !result.leftover.empty() ? "installed+tmp"
                                                   : "MIXED",
                        clean ? "clean" : "NOT CLEAN");
        }
    }
}

// The failures above, with the installation's calls taken from two threads as
// the system's seam takes them: the small files are written beside the
// archive, and the failing call is the n-th to arrive, whichever thread makes
// it. Each call is made under a lock, so that the count stays exact: the two
// threads' calls interleave in whatever order they come.
class OverlappingFailures : public FailingInstallCalls {
public:
    using FailingInstallCalls::FailingInstallCalls;
    bool MayOverlap() const override { return true; }

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
        const std::lock_guard<std::mutex> oneAtATime(lock_);
        return FailingInstallCalls::Around(call, make);
    }

private:
    std::mutex lock_;
};

// A write of any file before the commit failing on either thread, while the
// other may still be writing into the run's folder: the folder ends exactly as
// it was, with nothing of the run left, and the player is told.
TEST_F(Installing, AFailureOfEitherThreadBeforeTheCommitLeavesTheFolderAsItWas) {
    struct Case {
        const char* name;
        FileStep step;
        Outcome outcome;
        DWORD error;
        int from; // the four files' calls (the journal's come before or after them)
        int to;
    };
    const Case cases[] = {
        {"create: full", FileStep::Open, Outcome::Refused, ERROR_DISK_FULL, 2, 5},
        {"write: full", FileStep::Write, Outcome::Torn, ERROR_DISK_FULL, 2, 5},
        {"short write", FileStep::Write, Outcome::Short, 0, 2, 5},
        {"flush: device", FileStep::Flush, Outcome::Refused, ERROR_IO_DEVICE, 1, 4},
        {"close", FileStep::Close, Outcome::Closed, ERROR_IO_DEVICE, 1, 4},
    };
    for (const Case& c : cases) {
        for (int nth = c.from; nth <= c.to; ++nth) {
            SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(nth));
            EarlierPatchFolder folder;
            OverlappingFailures calls(c.step, c.outcome, nth, c.error);
            const InstallResult result =
                InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), calls, Impatient());
            EXPECT_TRUE(calls.failed) << "the step was never reached";
            EXPECT_EQ(result.status, InstallStatus::WriteFailed)
                << Narrow(result.file) << " " << result.error;
            EXPECT_TRUE(folder.Unchanged());
        }
    }
}

// The restore's file operations made to fail in turn, as the installation's
// above: the folder ends installed as it was, or restored, now or after the
// next start; never anything between.
TEST_F(Installing, EveryDocumentedOutcomeOfEveryRestoreStepEndsInstalledOrRestored) {
    enum class Ends { Installed, Restored, Undecided };
    struct Case {
        const char* name;
        FileStep step;
        Outcome outcome;
        DWORD error;
        int from; // the calls of the operation that fail in turn, from..to
        int to;
        Ends ends;
    };
    // The calls a restore makes: the journal; its beginning's and the plan's
    // writes, the plan's flush; links of the two patch files the backup
    // replaces; moves: the two kept files back, the readme and the manifest
    // aside; folder flushes: three before the plan (the game's, the run's, the
    // backup), three after the swap, before success is reported, one in the
    // clean-up; deletes: the four second names in the run's folder; folder
    // removals: the run's, the backup.
    const Case cases[] = {
        {"create journal: full", FileStep::Open, Outcome::Refused, ERROR_DISK_FULL, 1, 1, Ends::Installed},
        {"write: full", FileStep::Write, Outcome::Torn, ERROR_DISK_FULL, 1, 2, Ends::Installed},
        {"flush: device", FileStep::Flush, Outcome::Refused, ERROR_IO_DEVICE, 1, 1, Ends::Undecided},
        {"link: in use", FileStep::Link, Outcome::Refused, ERROR_SHARING_VIOLATION, 1, 2, Ends::Installed},
        {"link: no links (FAT)", FileStep::Link, Outcome::Refused, ERROR_INVALID_FUNCTION, 1, 2, Ends::Restored},
        {"move: in use", FileStep::Move, Outcome::Refused, ERROR_SHARING_VIOLATION, 1, 4, Ends::Installed},
        {"move: denied", FileStep::Move, Outcome::Refused, ERROR_ACCESS_DENIED, 1, 4, Ends::Installed},
        {"folder flush: device", FileStep::FlushFolder, Outcome::Refused, ERROR_IO_DEVICE, 1, 6, Ends::Installed},
        {"folder flush: dev, after", FileStep::FlushFolder, Outcome::Refused, ERROR_IO_DEVICE, 7, 7, Ends::Restored},
        {"folder flush: none", FileStep::FlushFolder, Outcome::Refused, ERROR_INVALID_FUNCTION, 1, 7, Ends::Restored},
        {"delete aside: in use", FileStep::Delete, Outcome::Refused, ERROR_SHARING_VIOLATION, 1, 4, Ends::Restored},
        {"remove folder: not empty", FileStep::RemoveFolder, Outcome::Refused, ERROR_DIR_NOT_EMPTY, 1, 2, Ends::Restored},
        {"journal mark", FileStep::DeleteOnClose, Outcome::Refused, ERROR_INVALID_PARAMETER, 1, 1, Ends::Restored},
    };
    for (const Case& c : cases) {
        for (int nth = c.from; nth <= c.to; ++nth) {
            SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(nth));
            EarlierPatchFolder folder(true);
            FailingInstallCalls calls(c.step, c.outcome, nth, c.error);
            const InstallResult result = RestoreFormerFiles(folder.game.Path(), calls, Impatient());
            EXPECT_TRUE(calls.failed) << "the step was never reached";
            if (c.ends == Ends::Installed) {
                EXPECT_EQ(result.status, InstallStatus::WriteFailed);
                EXPECT_TRUE(folder.Unchanged());
            } else if (c.ends == Ends::Undecided) {
                EXPECT_EQ(result.status, InstallStatus::NotRestored);
            } else {
                EXPECT_EQ(result.status, InstallStatus::Installed);
                EXPECT_TRUE(folder.game.Content() == folder.original || !result.leftover.empty());
            }
            EXPECT_EQ(RecoverInterruptedInstall(folder.game.Path()).status, InstallStatus::Installed);
            if (c.ends == Ends::Installed) {
                EXPECT_TRUE(folder.Unchanged());
            } else if (c.ends == Ends::Undecided) {
                EXPECT_TRUE(folder.Unchanged() || folder.game.Content() == folder.original);
            } else {
                EXPECT_EQ(folder.game.Content(), folder.original);
            }
        }
    }
}

// Fails the version text's rename into place, then every rename: the undo
// cannot put the version file's former content back. The player is not told
// that the folder is unchanged: the result names the game file and where its
// former content is kept, and the next run, with the cause gone, puts
// everything back.
TEST_F(Installing, AFailedRollbackNamesTheFileAndTheNextRunPutsItBack) {
    {
        EarlierPatchFolder folder;
        // Renames: readme in, archive in, version text in.
        FailingInstallCalls calls(FileStep::Move, Outcome::Refused, 3, ERROR_SHARING_VIOLATION,
                                  true);
        const InstallResult result =
            InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), calls, Impatient());
        // Undone from the last step back: the version text is still its former
        // file, but its second name cannot be renamed back over it.
        const std::wstring kept = L"ombrix-install.files\\ver.kept";
        EXPECT_EQ(result.status, InstallStatus::NotRestored);
        EXPECT_EQ(result.file, folder.game.Path() + L"ver");
        EXPECT_EQ(result.keptAt, folder.game.Path() + kept);
        EXPECT_EQ(folder.game.Read(kept), GameVer);
        EXPECT_EQ(folder.game.Read(L"patch.xp3"), ResourceBytes(IDR_PATCH_ARCHIVE));
        EXPECT_FALSE(folder.Unchanged());
        EXPECT_EQ(RecoverInterruptedInstall(folder.game.Path()).status, InstallStatus::Installed);
        EXPECT_TRUE(folder.Unchanged()) << Narrow(folder.game.Path());
    }
    {
        // The folder flush before the plan fails, and so does every removal of
        // a fresh payload: the undo cannot remove one.
        EarlierPatchFolder folder;
        class NoDelete : public FailingInstallCalls {
        public:
            using FailingInstallCalls::FailingInstallCalls;

        protected:
            BOOL Around(const platform::FileCall& call,
                        const std::function<BOOL()>& make) override {
                if (call.step == FileStep::Delete) {
                    SetLastError(ERROR_ACCESS_DENIED);
                    return FALSE;
                }
                return FailingInstallCalls::Around(call, make);
            }
        } stuck(FileStep::FlushFolder, Outcome::Refused, 1, ERROR_IO_DEVICE);
        const InstallResult result =
            InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), stuck, Impatient());
        EXPECT_EQ(result.status, InstallStatus::NotRestored);
        EXPECT_TRUE(result.keptAt.empty());
        EXPECT_EQ(RecoverInterruptedInstall(folder.game.Path()).status, InstallStatus::Installed);
        EXPECT_TRUE(folder.Unchanged()) << Narrow(folder.game.Path());
        EXPECT_EQ(InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr)).status,
                  InstallStatus::Installed);
        EXPECT_TRUE(folder.Installed());
    }
}

// Another program that has the run's folder or the journal open as the run
// removes it (a second copy looking there for a link, a virus scanner): the
// system removes the name only once that handle closes, which may come between
// the run's look at the name and its next call on it. Such a name is gone, not
// left over: the run reports success with nothing left, and the folder is as
// one installation leaves it.
TEST_F(Installing, ANameRemovedOnceAnotherProgramLetsGoIsNotLeftOver) {
    // Opens a handle of its own on `held` (no access, every sharing) as the run
    // removes it, and closes it just before the run's next call of kind `next`
    // on `nextOn`: the name itself, or the game folder, whose entry it is.
    class AnotherProgram : public platform::HookedFileCalls {
    public:
        AnotherProgram(std::wstring held, FileStep removal, FileStep next, std::wstring nextOn)
            : held_(std::move(held)), removal_(removal), next_(next), nextOn_(std::move(nextOn)) {}
        ~AnotherProgram() override { LetGo(); }
        bool heldIt = false;
        bool letGoBeforeACall = false;

    protected:
        BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
            const auto names = [&](const wchar_t* path, const std::wstring& expected) {
                std::wstring name = path != nullptr ? path : L"";
                while (!name.empty() && name.back() == L'\\') {
                    name.pop_back();
                }
                return name == expected;
            };
            // The journal's removal is its mark, on its handle; the folder's names it.
            if (!heldIt && call.step == removal_ &&
                (call.step == FileStep::DeleteOnClose || names(call.path, held_))) {
                handle_ = CreateFileW(held_.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
                heldIt = handle_ != INVALID_HANDLE_VALUE;
            } else if (handle_ != INVALID_HANDLE_VALUE && call.step == next_ &&
                       names(call.path, nextOn_)) {
                LetGo();
                letGoBeforeACall = true;
            }
            return make();
        }

    private:
        void LetGo() {
            if (handle_ != INVALID_HANDLE_VALUE) {
                CloseHandle(handle_);
                handle_ = INVALID_HANDLE_VALUE;
            }
        }
        std::wstring held_;
        FileStep removal_;
        FileStep next_;
        std::wstring nextOn_;
        HANDLE handle_ = INVALID_HANDLE_VALUE;
    };
    struct Case {
        const char* name;
        const wchar_t* held;
        FileStep removal;
        FileStep next;
        const wchar_t* nextOn; // relative to the game folder; empty: the folder
    };
    const Case cases[] = {
        {"the run's folder, then the game folder's flush", RunFolderName, FileStep::RemoveFolder,
         FileStep::FlushFolder, L""},
        {"the journal, then its removal by name", JournalName, FileStep::DeleteOnClose,
         FileStep::Delete, JournalName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EarlierPatchFolder folder;
        std::wstring nextOn = folder.game.Path() + c.nextOn;
        while (!nextOn.empty() && nextOn.back() == L'\\') {
            nextOn.pop_back();
        }
        AnotherProgram calls(folder.game.Path() + c.held, c.removal, c.next, nextOn);
        const InstallResult result =
            InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), calls, Impatient());
        ASSERT_TRUE(calls.heldIt) << "the other program could not open the name";
        EXPECT_EQ(result.status, InstallStatus::Installed);
        EXPECT_EQ(Narrow(result.leftover), "") << result.leftoverError;
        EXPECT_TRUE(folder.Installed());
        EXPECT_EQ(GetFileAttributesW((folder.game.Path() + c.held).c_str()),
                  INVALID_FILE_ATTRIBUTES);
        // Where the system removed the name at once, the run made no later call
        // on it: the case is then that of no other program.
        std::printf("%s: the name went %s\n", c.name,
                    calls.letGoBeforeACall ? "as the other program let go, before the run's next call on it"
                                           : "at once");
    }
}

// What an earlier run's journal may be at the next start, and what the start
// makes of it: another copy holding it is left alone (the folder too); a
// journal that cannot be read, or is of another format, is kept and the folder
// left exactly as it is; never is either taken for "nothing happened".
TEST_F(Installing, AJournalThatCannotBeTrustedLeavesTheFolderAsItIs) {
    const std::wstring journalName = L"ombrix-install.journal";
    // A run cut off in the middle of its swap, by a run that fails its version
    // text's rename and cannot undo (every later rename refused).
    const auto interruptedRun = [&](EarlierPatchFolder& folder) {
        FailingInstallCalls calls(FileStep::Move, Outcome::Refused, 3, ERROR_SHARING_VIOLATION,
                                  true);
        ASSERT_EQ(InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), calls, Impatient())
                      .status,
                  InstallStatus::NotRestored);
    };
    {
        SCOPED_TRACE("a second handle on the journal");
        EarlierPatchFolder folder;
        interruptedRun(folder);
        const auto left = folder.game.Content();
        HANDLE other = CreateFileW((folder.game.Path() + journalName).c_str(), GENERIC_READ, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(RecoverInterruptedInstall(folder.game.Path(), platform::FileCalls::System(),
                                            Impatient())
                      .status,
                  InstallStatus::AnotherCopy);
        EXPECT_EQ(InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr),
                               platform::FileCalls::System(), Impatient())
                      .status,
                  InstallStatus::AnotherCopy);
        CloseHandle(other);
        EXPECT_EQ(folder.game.Content(), left);
        EXPECT_EQ(RecoverInterruptedInstall(folder.game.Path()).status, InstallStatus::Installed);
        EXPECT_TRUE(folder.Unchanged());
    }
    {
        SCOPED_TRACE("a read of the journal that fails");
        EarlierPatchFolder folder;
        interruptedRun(folder);
        const auto left = folder.game.Content();
        FailingInstallCalls calls(FileStep::Read, Outcome::Refused, 1, ERROR_CRC);
        const InstallResult result = RecoverInterruptedInstall(folder.game.Path(), calls, Impatient());
        EXPECT_EQ(result.status, InstallStatus::JournalUnreadable);
        EXPECT_EQ(result.file, folder.game.Path() + journalName);
        EXPECT_EQ(result.error, static_cast<std::uint32_t>(ERROR_CRC));
        EXPECT_EQ(folder.game.Content(), left);
        EXPECT_EQ(RecoverInterruptedInstall(folder.game.Path()).status, InstallStatus::Installed);
        EXPECT_TRUE(folder.Unchanged());
    }
    for (const std::string& foreign :
         {std::string("Ombrix installation journal 1\r\n101\r\n"),
          std::string("Ombrix installation journal 3\tsome record of its own\r\n")}) {
        SCOPED_TRACE("a journal of another version");
        EarlierPatchFolder folder;
        folder.game.Write(L"patch.xp3.ombrix-old", "older archive");
        folder.game.Write(journalName, foreign);
        const auto left = folder.game.Content();
        EXPECT_EQ(RecoverInterruptedInstall(folder.game.Path()).status,
                  InstallStatus::JournalForeign);
        EXPECT_EQ(InstallRun(RunKind::Install, folder.game.Path()).Run().status,
                  InstallStatus::JournalForeign);
        EXPECT_EQ(folder.game.Content(), left);
    }
}

// A journal whose data never reached the disk (zeros where a file system kept
// its size but not its bytes, stale bytes of a freed block, nothing at all)
// is a run that never got as far as its plan: the next run removes it with the
// run's folder and installs. It never locks the player out.
TEST_F(Installing, AJournalWhoseBytesNeverReachedTheDiskIsTornNotForeign) {
    for (const std::string& left : {std::string(300, '\0'), std::string("\x01\x02garbage"),
                                    std::string(), std::string("Ombrix installation jour")}) {
        SCOPED_TRACE(left.size());
        EarlierPatchFolder folder;
        folder.game.Write(L"ombrix-install.journal", left);
        folder.game.MakeFolder(L"ombrix-install.files");
        folder.game.Write(L"ombrix-install.files\\patch.xp3", std::string(4011, '\0'));
        EXPECT_EQ(InstallRun(RunKind::Install, folder.game.Path()).Run().status,
                  InstallStatus::Installed);
        EXPECT_TRUE(folder.Installed());
    }
}

// A standard user with the game under Program Files may not create files there:
// the installation says so at its first new file, without waiting for a hold
// to pass, and writes nothing.
TEST_F(Installing, NoRightToCreateFilesIsNamedAtOnce) {
    EarlierPatchFolder folder;
    FailingInstallCalls calls(FileStep::Open, Outcome::Refused, 1, ERROR_ACCESS_DENIED, true);
    const InstallResult result = InstallPatch(folder.game.Path(), GetModuleHandleW(nullptr), calls);
    EXPECT_EQ(result.status, InstallStatus::NoRights);
    EXPECT_EQ(result.file, folder.game.Path() + L"ombrix-install.journal");
    EXPECT_TRUE(folder.Unchanged());
}

// Installations, once or twice, then the restore: the folder is exactly as
// before the first, whether it held the game alone or an official archive too;
// a restore then finds nothing to restore and changes nothing.
TEST_F(Installing, RestorePutsTheFolderBackByteForByte) {
    struct Case {
        const char* name;
        Content files;
        int installations;
    };
    const Case cases[] = {
        {"game alone", {{L"brevanto.exe", GameExe}, {L"ver", GameVer}}, 1},
        {"official patch.xp3",
         {{L"brevanto.exe", GameExe}, {L"ver", GameVer}, {L"patch.xp3", "official 1.1 archive"}},
         1},
        {"game alone, installed twice", {{L"brevanto.exe", GameExe}, {L"ver", GameVer}}, 2},
        {"official patch.xp3, installed twice",
         {{L"brevanto.exe", GameExe},
          {L"ver", GameVer},
          {L"patch.xp3", "official 1.1 archive"},
          {L"save.dat", "the player's own"}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        for (const auto& [name, bytes] : c.files) {
            game.Write(name, bytes);
        }
        const Content before = game.Content();
        const std::vector<std::wstring> entries = game.Entries();
        for (int i = 0; i < c.installations; ++i) {
            ASSERT_EQ(InstallPatch(game.Path(), GetModuleHandleW(nullptr)).status,
                      InstallStatus::Installed);
            // The original files are kept, never a patched one.
            EXPECT_TRUE(Matches(game, InstalledOver(before)));
        }
        const InstallResult restored = RestoreFormerFiles(game.Path());
        EXPECT_EQ(restored.status, InstallStatus::Installed) << Narrow(restored.file);
        EXPECT_TRUE(restored.leftover.empty()) << Narrow(restored.leftover);
        EXPECT_EQ(game.Content(), before);
        EXPECT_EQ(game.Entries(), entries);

        EXPECT_EQ(RestoreFormerFiles(game.Path()).status, InstallStatus::NothingToRestore);
        EXPECT_EQ(game.Content(), before);
    }
}

// A restore with no backup, or with a backup folder that is not as an
// installation left it, changes nothing and says which.
TEST_F(Installing, RestoreWithoutABackupChangesNothing) {
    struct Case {
        const char* name;
        Content files;
        InstallStatus status;
    };
    const Case cases[] = {
        {"no backup", {{L"brevanto.exe", GameExe}, {L"ver", GameVer}}, InstallStatus::NothingToRestore},
        {"an empty folder", {}, InstallStatus::NothingToRestore},
        {"backup without manifest",
         {{L"brevanto.exe", GameExe}, {L"ver", GameVer}, {InBackup + L"ver", "x"}},
         InstallStatus::BackupUnreadable},
        {"manifest of another format",
         {{L"brevanto.exe", GameExe}, {L"ver", GameVer}, {Manifest, "backup 2\r\n"}},
         InstallStatus::BackupUnreadable},
        {"kept file missing",
         {{L"ver", GameVer},
          {Manifest, ManifestText(BackupManifest{L"1.0", L"t", {L"ver"}, {}})}},
         InstallStatus::BackupUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        for (const auto& [name, bytes] : c.files) {
            if (name.rfind(InBackup, 0) == 0 && GetFileAttributesW((game.Path() + InBackup).c_str()) ==
                                                     INVALID_FILE_ATTRIBUTES) {
                game.MakeFolder(BackupFolderName);
            }
            game.Write(name, bytes);
        }
        const Content before = game.Content();
        EXPECT_EQ(RestoreFormerFiles(game.Path()).status, c.status);
        EXPECT_EQ(game.Content(), before);
        // An installation cannot tell the game's own files either.
        if (c.files.count(L"brevanto.exe") == 1 && c.status == InstallStatus::BackupUnreadable) {
            EXPECT_EQ(InstallPatch(game.Path(), GetModuleHandleW(nullptr)).status, c.status);
            EXPECT_EQ(game.Content(), before);
        }
    }
}

// Which releases an installation goes over, as a table: the team's accepted
// version texts, a patch of this kit already installed, and no setting.
TEST_F(Installing, TheReleaseCheckDecidesBeforeAnythingChanges) {
    const std::string accepted = "Sarneth\r\nKelvara\r\n1.0\r\n";
    struct Case {
        const char* name;
        std::string ver;
        std::optional<std::wstring> installedPatch; // a backup recording this version
        std::vector<std::string> acceptedVersions;
        bool allowOlder;
        InstallStatus status;
        ReleaseAge age = ReleaseAge::Unknown; // WrongRelease: the game against the team's
    };
    const std::vector<std::string> team = {"Sarneth\r\nKelvara\r\n0.9\r\n", accepted};
    const Case cases[] = {
        {"accepted", accepted, std::nullopt, team, false, InstallStatus::Installed},
        {"accepted, other line ends", "Sarneth\nKelvara\n1.0", std::nullopt, team, false,
         InstallStatus::Installed},
        {"unknown", "9.9 type Z\r\n", std::nullopt, team, false, InstallStatus::WrongRelease,
         ReleaseAge::Newer},
        {"older release", "Sarneth\r\nKelvara\r\n0.8\r\n", std::nullopt, team, false,
         InstallStatus::WrongRelease, ReleaseAge::Older},
        {"release of no version", "Sarneth\r\nKelvara\r\n限定版\r\n", std::nullopt, team, false,
         InstallStatus::WrongRelease, ReleaseAge::Unknown},
        {"older patch installed", "patched", L"1.2", team, false, InstallStatus::Installed},
        {"same patch installed", "patched", L"1.9", team, false, InstallStatus::Installed},
        {"newer patch installed", "patched", L"1.10", team, false, InstallStatus::NewerPatch},
        {"newer patch, going back confirmed", "patched", L"1.10", team, true,
         InstallStatus::Installed},
        {"no setting", "9.9 type Z\r\n", std::nullopt, {}, false, InstallStatus::Installed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        game.Write(L"brevanto.exe", GameExe);
        game.Write(L"ver", c.ver);
        if (c.installedPatch) {
            game.MakeFolder(BackupFolderName);
            game.Write(InBackup + L"ver", accepted);
            game.Write(Manifest, ManifestText(BackupManifest{*c.installedPatch, L"t", {L"ver"}, {}}));
        }
        const Content before = game.Content();
        InstallOptions options;
        options.acceptedVersions = c.acceptedVersions;
        options.patchVersion = L"1.9";
        options.allowOlder = c.allowOlder;
        const InstallResult result =
            InstallPatch(game.Path(), GetModuleHandleW(nullptr), platform::FileCalls::System(), options);
        EXPECT_EQ(result.status, c.status);
        if (c.status != InstallStatus::Installed) {
            EXPECT_EQ(game.Content(), before);
        } else {
            EXPECT_EQ(game.Read(L"ver"), ResourceBytes(IDR_VERSION_TEXT));
        }
        if (c.status == InstallStatus::WrongRelease) {
            EXPECT_EQ(uidriver::Utf8(result.found), c.ver.substr(0, c.ver.size() - 2));
            EXPECT_EQ(result.expected, L"Sarneth\r\nKelvara\r\n0.9\n\nSarneth\r\nKelvara\r\n1.0");
            EXPECT_EQ(result.age, c.age);
        }
        if (c.status == InstallStatus::NewerPatch) {
            EXPECT_EQ(result.found, L"1.10");
            EXPECT_EQ(result.expected, L"1.9");
        }
    }
}

// Without a version given, the one the build read from the payload's title
// ("…补丁1.3版…") and carried decides: an installed 1.2 is older, 1.10 newer,
// and the backup then records 1.3.
TEST_F(Installing, TheCarriedVersionDecidesOverAnInstalledPatch) {
    struct Case {
        const wchar_t* installed;
        InstallStatus status;
    };
    for (const Case& c : {Case{L"1.2", InstallStatus::Installed}, Case{L"1.3", InstallStatus::Installed},
                          Case{L"1.10", InstallStatus::NewerPatch}}) {
        SCOPED_TRACE(uidriver::Utf8(c.installed));
        TempFolder game;
        game.Write(L"brevanto.exe", GameExe);
        game.Write(L"ver", "patched");
        game.MakeFolder(BackupFolderName);
        game.Write(InBackup + L"ver", GameVer);
        game.Write(Manifest, ManifestText(BackupManifest{c.installed, L"t", {L"ver"}, {}}));
        const Content before = game.Content();
        const InstallResult result = InstallPatch(game.Path(), GetModuleHandleW(nullptr));
        EXPECT_EQ(result.status, c.status);
        if (c.status == InstallStatus::NewerPatch) {
            EXPECT_EQ(result.found, c.installed);
            EXPECT_EQ(result.expected, L"1.3");
            EXPECT_EQ(game.Content(), before);
        } else {
            const std::optional<BackupManifest> manifest = ParseManifest(game.Read(Manifest));
            ASSERT_TRUE(manifest.has_value());
            EXPECT_EQ(manifest->patchVersion, L"1.3");
        }
    }
}

// An installer built with OMBRIX_GAME_VERSIONS carries the releases it is for:
// one of them installs, another is refused with what was found and expected.
TEST_F(Installing, TheCarriedReleasesAreTheDefaultCheck) {
    HMODULE release = uidriver::LoadResourcesOf(uidriver::FolderOfThisProgram() +
                                                L"libinstaller_release_payload.dll");
    ASSERT_NE(release, nullptr) << "no module at the release payload's path";
    struct Case {
        std::string ver;
        InstallStatus status;
    };
    for (const Case& c : {Case{"Sarneth\r\nKelvara\r\n1.1\r\n", InstallStatus::Installed},
                          Case{"9.9 type Z\r\n", InstallStatus::WrongRelease}}) {
        SCOPED_TRACE(c.ver);
        TempFolder game;
        game.Write(L"brevanto.exe", GameExe);
        game.Write(L"ver", c.ver);
        const Content before = game.Content();
        const InstallResult result = InstallPatch(game.Path(), release);
        EXPECT_EQ(result.status, c.status);
        if (c.status == InstallStatus::WrongRelease) {
            EXPECT_EQ(game.Content(), before);
            EXPECT_EQ(result.expected,
                      L"Sarneth\r\nKelvara\r\n1.0\n\nSarneth\r\nKelvara\r\n1.1");
        }
    }
    FreeLibrary(release);
}

TEST(WriteResource, MissingResourceTouchesNoFile) {
    TempFolder folder;
    EXPECT_NE(WritePayloadFile(GetModuleHandleW(nullptr), 999, folder.Path() + L"x",
                               platform::FileCalls::System(), 1024),
              0u);
    EXPECT_TRUE(folder.Entries().empty());
}

} // namespace
} // namespace ombrix

