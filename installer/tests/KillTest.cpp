// The installation killed at every file step, as a crash, the task manager or a
// power cut ends a program, in a folder with only the game and in one with an
// earlier patch. At the kill the game's executable and version file are there,
// and every payload file under its final name is its former content or the
// whole new one. The next start puts the folder back as it was before the run,
// or completes the run once it had committed, also when that recovery is itself
// cut off after any of its steps; nothing of the installer's own remains, and an
// installation then succeeds. The agent that is killed runs the real
// installation with this test's payload; it is built beside this test.
#include "Backup.h"
#include "Journal.h"
#include "Text.h"
#include "Installation.h"
#include "GameFiles.h"
#include "KillSeam.h"
#include "MessageBoxes.h"
#include "UiDriver.h"
#include "TempFolder.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace ombrix {
namespace {

using testsupport::TempFolder;

using Content = std::map<std::wstring, std::string>;

const std::wstring InBackup = std::wstring(BackupFolderName) + L"\\";
const std::wstring Manifest = InBackup + ManifestName;

// What a manifest records, as the test compares it.
std::string Summary(const std::vector<std::wstring>& kept, const std::vector<std::wstring>& added) {
    std::string text = "kept";
    for (const std::wstring& name : kept) {
        text += " " + platform::Utf8Of(name);
    }
    text += "; added";
    for (const std::wstring& name : added) {
        text += " " + platform::Utf8Of(name);
    }
    return text;
}

// The installer's own copy is compared by presence only, the backup's manifest
// by what it records.
Content ContentOf(const TempFolder& folder) {
    Content content = folder.Content({L"Ombrix.exe"});
    const auto manifest = content.find(Manifest);
    if (manifest != content.end()) {
        const std::optional<BackupManifest> read = ParseManifest(manifest->second);
        manifest->second = read ? Summary(read->kept, read->added) : "UNREADABLE";
    }
    return content;
}

// The payload over `before`, its former files kept, as a first installation leaves it.
Content InstalledOver(const Content& before, const std::map<std::wstring, std::string>& payload) {
    Content installed = before;
    std::vector<std::wstring> kept;
    std::vector<std::wstring> added;
    for (const std::wstring& name : {std::wstring(ReadmeName), std::wstring(L"patch.xp3"),
                                     std::wstring(L"ver")}) {
        const auto former = before.find(name);
        if (former != before.end()) {
            installed[InBackup + name] = former->second;
            kept.push_back(name);
        } else {
            added.push_back(name);
        }
        installed[name] = payload.at(name);
    }
    installed[Manifest] = Summary(kept, added);
    return installed;
}

std::string PayloadBytes(WORD id) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), L"DATA");
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(self, found)));
    return std::string(bytes, SizeofResource(self, found));
}

// Ends a recovery before its `dieAt`-th file step, as a kill would: nothing
// after it reaches the disk.
struct Died {};
class DyingCalls : public platform::HookedFileCalls {
public:
    explicit DyingCalls(int dieAt) : dieAt_(dieAt) {}

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
        if (platform::IsProbe(call.step)) {
            return make();
        }
        // A process that dies closes its handles: the file is closed either way.
        if (call.step == platform::FileStep::Close) {
            const BOOL closed = make();
            Step();
            return closed;
        }
        Step();
        return make();
    }

private:
    void Step() {
        if (++count_ == dieAt_) {
            throw Died{};
        }
    }
    int dieAt_;
    int count_ = 0;
};

InstallOptions Impatient() {
    InstallOptions options;
    options.transientHoldMs = 0;
    return options;
}

// Recovery cut off before each of its steps in turn (its first step, then its
// second, ...), each cut run followed by the next, until one runs to its end.
// Gives how many times it was cut off, or -1 if it failed.
int RecoverThroughInterruptions(const std::wstring& folder) {
    for (int dieAt = 2; dieAt < 100; ++dieAt) {
        try {
            DyingCalls calls(dieAt);
            const InstallResult result = RecoverInterruptedInstall(folder, calls, Impatient());
            if (result.status != InstallStatus::Installed) {
                std::printf("recovery cut %dx ended with status %d at %s, error %u\n", dieAt - 2,
                            static_cast<int>(result.status), platform::Utf8Of(result.file).c_str(),
                            static_cast<unsigned>(result.error));
                return -1;
            }
            return dieAt - 2;
        } catch (const Died&) {
        }
    }
    return -1;
}

// The three files an installation writes, by their names in the game folder.
std::map<std::wstring, std::string> PayloadFiles() {
    return {
        {ReadmeName, PayloadBytes(IDR_README)},
        {L"patch.xp3", PayloadBytes(IDR_PATCH_ARCHIVE)},
        {L"ver", PayloadBytes(IDR_VERSION_TEXT)},
    };
}

// One line, out at once: a harness that ends a run which stops printing sees
// every step reached, however slow each is under load.
__attribute__((format(printf, 1, 2))) void Progress(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// The agent run in `game` until it pauses before its `step`-th file step, then
// killed; the wait is a guard against a hung agent only, scaled for slow lanes.
killseam::Stop KillAt(const std::wstring& agent, const TempFolder& game, int step) {
    return killseam::RunAndKillAtStep(agent, killseam::Quoted(game.Path()), step,
                                      uidriver::Scaled(60000));
}

// The names of the steps the agent's run takes in `folder`, in order, from one
// run to its end (a kill before step N of them stops a run in a folder like it
// there); printed for the table's reader.
std::vector<std::string> StepsOfARun(const std::wstring& agent, const TempFolder& folder) {
    const std::vector<std::string> names =
        killseam::StepNames(agent, killseam::Quoted(folder.Path()), uidriver::Scaled(60000));
    for (std::size_t n = 0; n < names.size(); ++n) {
        Progress("probe: step %d, %s\n", static_cast<int>(n + 1), names[n].c_str());
    }
    return names;
}

struct FolderKind {
    const char* name;
    std::map<std::wstring, std::string> files;
};

const std::string GameExe = "MZ the game";
const std::string GameVer = "Sarneth\r\nKelvara\r\n1.0\r\n";
const FolderKind Fresh{"fresh", {{L"brevanto.exe", GameExe}, {L"ver", GameVer}}};

// A kill campaign: an agent that runs the real installation or restore, killed
// before each of its file steps in turn, in each kind of folder. At the kill the
// markers are there and each game file is its former or its whole new content
// (an added one may be gone); the next start, itself cut off after any of its
// steps, leaves the folder installed or as before the installation; the run
// made again then ends where an uninterrupted one ends. Prints the table.
struct Campaign {
    const wchar_t* agent;
    const char* run;           // what the agent runs, for messages
    bool restores;             // the agent restores a folder installed before each run
    FolderKind kinds[2];
    const char* whenInstalled; // the table's word for a recovery that left it installed
    // The run made again once the recovery is through, without a kill.
    std::function<void(const TempFolder& game, const Content& before, bool installed)> again;
    std::vector<const char*> steps; // the steps the campaign must reach
};

void RunCampaign(const Campaign& campaign) {
    const std::wstring agent = uidriver::FolderOfThisProgram() + campaign.agent;
    const std::map<std::wstring, std::string> payload = PayloadFiles();
    std::set<std::string> stepsSeen;
    Progress("%-14s %-5s %-13s %-8s %-10s %s\n", "folder", "step", "killed before", "at kill",
             "recovery", "after it");
    for (const FolderKind& kind : campaign.kinds) {
        const Content before(kind.files.begin(), kind.files.end());
        const Content installed = InstalledOver(before, payload);
        // Where a run that is not killed leaves the folder.
        const Content& end = campaign.restores ? before : installed;
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(kind.name) + ", step " + std::to_string(step));
            TempFolder game;
            for (const auto& [name, bytes] : kind.files) {
                game.Write(name, bytes);
            }
            if (campaign.restores) {
                ASSERT_EQ(InstallPatch(game.Path(), GetModuleHandleW(nullptr)).status,
                          InstallStatus::Installed);
                ASSERT_EQ(ContentOf(game), installed);
            }
            const killseam::Stop stop = KillAt(agent, game, step);
            if (!stop.killed) {
                EXPECT_EQ(stop.exitCode, 0u) << "the agent's " << campaign.run << " failed";
                EXPECT_EQ(ContentOf(game), end);
                break;
            }
            stepsSeen.insert(stop.step);

            const Content atKill = ContentOf(game);
            bool whole = atKill.count(L"brevanto.exe") == 1 && atKill.count(L"ver") == 1;
            for (const auto& [name, bytes] : payload) {
                const auto shown = atKill.find(name);
                const auto former = before.find(name);
                whole = whole && (shown == atKill.end()
                                      ? former == before.end()
                                      : shown->second == bytes ||
                                            (former != before.end() &&
                                             shown->second == former->second));
            }
            EXPECT_TRUE(whole) << "a game file is missing or torn at the kill";

            const int cuts = RecoverThroughInterruptions(game.Path());
            EXPECT_GE(cuts, 0) << "the recovery failed";
            const Content after = ContentOf(game);
            const char* outcome = after == before      ? "as before"
                                  : after == installed ? campaign.whenInstalled
                                                       : "MIXED";
            EXPECT_TRUE(after == before || after == installed) << outcome;

            campaign.again(game, before, after == installed);
            EXPECT_EQ(ContentOf(game), end);
            Progress("%-14s %-5d %-13s %-8s %-10s %s\n", kind.name, step, stop.step.c_str(),
                     whole ? "whole" : "TORN",
                     cuts >= 0 ? ("cut " + std::to_string(cuts) + "x").c_str() : "FAILED",
                     outcome);
        }
    }
    for (const char* step : campaign.steps) {
        EXPECT_EQ(stepsSeen.count(step), 1u) << "never killed before: " << step;
    }
}

// The installation killed at every file step, in a folder with the game alone
// and in one with an earlier patch; once recovered, an installation succeeds.
TEST(KilledInstall, AtEveryStepTheNextStartPutsTheFolderRightAndAnInstallSucceeds) {
    RunCampaign({L"installer_kill_agent.exe",
                 "installation",
                 false,
                 {Fresh,
                  {"earlier patch",
                   {{L"brevanto.exe", GameExe},
                    {L"ver", GameVer},
                    {L"patch.xp3", "older archive"},
                    {ReadmeName, "older readme"}}}},
                 "completed",
                 [](const TempFolder& game, const Content&, bool) {
                     EXPECT_EQ(InstallPatch(game.Path(), GetModuleHandleW(nullptr),
                                            platform::FileCalls::System(), Impatient())
                                   .status,
                               InstallStatus::Installed);
                 },
                 {"create", "make folder", "write", "flush", "flush folder", "link", "rename over",
                  "delete on close"}});
}

// The restore killed at every file step, in a folder installed over the game
// alone and over an earlier patch; once recovered, a restore (where the folder
// is still installed) puts it back byte for byte and leaves nothing of its own.
TEST(KilledRestore, AtEveryStepTheNextStartPutsTheFolderRightAndARestoreSucceeds) {
    RunCampaign({L"installer_restore_agent.exe",
                 "restore",
                 true,
                 {Fresh,
                  {"earlier patch",
                   {{L"brevanto.exe", GameExe},
                    {L"ver", GameVer},
                    {L"patch.xp3", "official archive"}}}},
                 "installed",
                 [](const TempFolder& game, const Content& before, bool installed) {
                     if (installed) {
                         EXPECT_EQ(RestoreFormerFiles(game.Path(), platform::FileCalls::System(),
                                                      Impatient())
                                       .status,
                                   InstallStatus::Installed);
                     }
                     EXPECT_EQ(game.Entries().size(), before.size())
                         << "something of the restore was left";
                 },
                 {"create", "write", "flush", "flush folder", "link", "rename", "rename over",
                  "delete", "remove folder", "delete on close"}});
}

// The real Ombrix, started after an installation was killed in the middle of
// its swap, puts the folder right before it shows anything.
TEST(KilledInstall, OmbrixPutsTheFolderRightWhenItStarts) {
    const std::wstring agent = uidriver::FolderOfThisProgram() + L"installer_kill_agent.exe";
    TempFolder game;
    game.Write(L"brevanto.exe", "MZ the game");
    game.Write(L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
    game.Write(L"patch.xp3", "older archive");
    ASSERT_TRUE(CopyFileW((uidriver::FolderOfThisProgram() + L"Ombrix.exe").c_str(),
                          (game.Path() + L"Ombrix.exe").c_str(), FALSE));
    const Content before = ContentOf(game);

    // Killed once the archive has taken its place and the version text not yet.
    TempFolder probe;
    probe.Write(L"brevanto.exe", "MZ the game");
    probe.Write(L"ver", "v");
    probe.Write(L"patch.xp3", "older archive");
    const int step = killseam::StepNumber(StepsOfARun(agent, probe), "rename over", 3);
    ASSERT_NE(step, 0) << "the run has no third rename over a game file";
    ASSERT_TRUE(KillAt(agent, game, step).killed);
    ASSERT_NE(ContentOf(game), before) << "the kill left nothing to put right";

    uidriver::Process ombrix = uidriver::Process::Start(game.Path() + L"Ombrix.exe", game.Path());
    // The start-up notice comes after the recovery. The run was killed after
    // its commit, so the start completes it.
    ASSERT_NE(ombrix.WaitForMessageBox(60000), nullptr) << "no start-up notice";
    EXPECT_EQ(ContentOf(game), InstalledOver(before, PayloadFiles()));
    ombrix.Kill();
}

// Two copies at once in one game folder (a double double-click, a player who
// starts the installer again because nothing seemed to happen): while the first
// is inside its installation, at each kind of step, a second copy, the agent or
// the real Ombrix, changes nothing and says another copy is installing; the
// first then completes, and nothing is left.
TEST(TwoCopies, WhileOneInstallsTheOtherChangesNothingAndSaysSo) {
    const std::wstring agent = uidriver::FolderOfThisProgram() + L"installer_kill_agent.exe";
    const auto gameFolder = [](TempFolder& game) {
        game.Write(L"brevanto.exe", "MZ the game");
        game.Write(L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
        game.Write(L"patch.xp3", "older archive");
    };
    // One pause in each phase of the first copy's run, found by the name of the
    // step it pauses before: as the journal begins, while a payload is written,
    // at the second names, at the commit (the plan's flush), at the swap, at the
    // clean-up after it (the journal's removal).
    struct Pause {
        const char* step;
        int occurrence;
    };
    const Pause pauses[] = {{"write", 1}, {"write", 3},       {"link", 1},
                            {"flush", 4}, {"rename over", 2}, {"delete on close", 1}};
    TempFolder probe;
    gameFolder(probe);
    const std::vector<std::string> names = StepsOfARun(agent, probe);
    for (const Pause& pause : pauses) {
        SCOPED_TRACE(std::string(pause.step) + " #" + std::to_string(pause.occurrence));
        Progress("first copy paused before %s #%d\n", pause.step, pause.occurrence);
        const int step = killseam::StepNumber(names, pause.step, pause.occurrence);
        ASSERT_NE(step, 0) << "the run has no such step";
        TempFolder game;
        gameFolder(game);
        ASSERT_TRUE(CopyFileW((uidriver::FolderOfThisProgram() + L"Ombrix.exe").c_str(),
                              (game.Path() + L"Ombrix.exe").c_str(), FALSE));
        killseam::PausedAgent first(agent, killseam::Quoted(game.Path()), step);
        ASSERT_TRUE(first.Paused());
        ASSERT_EQ(first.StepName(), pause.step);
        // The first copy holds its journal and the payload it writes for itself
        // alone: what counts is every name, and the game's own files.
        const auto contentNow = [&] {
            Content now;
            for (const std::wstring& name : game.Entries()) {
                const bool gameFile = name == L"brevanto.exe" || name == L"ver" ||
                                      name == L"patch.xp3" || name == ReadmeName;
                now[name] = gameFile ? game.Read(name) : std::string();
            }
            return now;
        };
        const Content during = contentNow();

        killseam::PausedAgent second(agent, killseam::Quoted(game.Path()), 0);
        EXPECT_FALSE(second.Paused());
        EXPECT_EQ(second.Finish(), static_cast<DWORD>(InstallStatus::AnotherCopy));
        EXPECT_EQ(contentNow(), during) << "the second copy changed the folder";

        uidriver::Process ombrix =
            uidriver::Process::Start(game.Path() + L"Ombrix.exe", game.Path());
        const auto box = uidriver::TakeMessageBox(ombrix, 60000);
        ASSERT_TRUE(box.has_value()) << "no box from the real installer";
        EXPECT_NE(box->text.find(L"另一个安装程序正在向这个游戏目录安装补丁"), std::wstring::npos)
            << uidriver::Utf8(box->text);
        EXPECT_EQ(ombrix.WaitForExit(60000), std::optional<DWORD>(0)) << "it did not end after the box";
        EXPECT_EQ(contentNow(), during) << "the real installer changed the folder";

        EXPECT_EQ(first.Finish(), 0u) << "the first copy did not complete";
        const Content after = ContentOf(game);
        EXPECT_EQ(after.at(L"patch.xp3"), PayloadBytes(IDR_PATCH_ARCHIVE));
        EXPECT_EQ(after.at(L"ver"), PayloadBytes(IDR_VERSION_TEXT));
        EXPECT_EQ(after.at(ReadmeName), PayloadBytes(IDR_README));
        // The game's two files, the installer, the payload, the kept former
        // files and the manifest.
        EXPECT_EQ(after.size(), 8u) << "something of the run was left";
    }
}

// Both copies started at once: each either installs or finds the other at work;
// at least one installs, the folder ends fully installed, and nothing is left.
TEST(TwoCopies, StartedTogetherOneInstallsAndNothingIsLeft) {
    const std::wstring agent = uidriver::FolderOfThisProgram() + L"installer_kill_agent.exe";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Progress("round %d\n", round);
        TempFolder game;
        game.Write(L"brevanto.exe", "MZ the game");
        game.Write(L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
        const Content before = ContentOf(game);
        killseam::PausedAgent one(agent, killseam::Quoted(game.Path()), 0, 0);
        killseam::PausedAgent other(agent, killseam::Quoted(game.Path()), 0, 0);
        const std::optional<DWORD> first = one.Finish();
        const std::optional<DWORD> second = other.Finish();
        const auto fine = [](const std::optional<DWORD>& code) {
            return code == 0u || code == static_cast<DWORD>(InstallStatus::AnotherCopy);
        };
        EXPECT_TRUE(fine(first) && fine(second))
            << (first ? *first : 999) << " " << (second ? *second : 999);
        EXPECT_TRUE(first == 0u || second == 0u);
        const Content after = ContentOf(game);
        // What was left, and by which outcome, is what tells a lost race apart.
        std::string names;
        for (const std::wstring& name : game.Entries()) {
            names += " " + uidriver::Utf8(name);
        }
        EXPECT_EQ(after, InstalledOver(before, PayloadFiles()))
            << "the folder holds" << names << "; exit codes " << (first ? *first : 999)
            << " and " << (second ? *second : 999);
    }
}

// The race the test above may or may not meet, made certain: one copy reaches
// the folder's lock only once the other's whole run is over. It plans from what
// that run left, so the backup keeps the game's own version text, not the
// patch's, and the folder is as one installation leaves it.
TEST(TwoCopies, OneThatLocksAfterTheOtherInstalledPlansFromWhatItFinds) {
    const std::wstring agent = uidriver::FolderOfThisProgram() + L"installer_kill_agent.exe";
    const auto gameFolder = [](TempFolder& game) {
        game.Write(L"brevanto.exe", "MZ the game");
        game.Write(L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
    };
    TempFolder probe;
    gameFolder(probe);
    // The journal's creation: the lock.
    const int lock = killseam::StepNumber(StepsOfARun(agent, probe), "create", 1);
    ASSERT_NE(lock, 0) << "the run makes no journal";
    TempFolder game;
    gameFolder(game);
    const Content before = ContentOf(game);

    killseam::PausedAgent late(agent, killseam::Quoted(game.Path()), lock);
    ASSERT_TRUE(late.Paused());
    ASSERT_EQ(late.StepName(), "create");
    killseam::PausedAgent other(agent, killseam::Quoted(game.Path()), 0);
    EXPECT_EQ(other.Finish(), 0u);
    EXPECT_EQ(late.Finish(), 0u);
    EXPECT_EQ(ContentOf(game), InstalledOver(before, PayloadFiles()));
}

} // namespace
} // namespace ombrix
