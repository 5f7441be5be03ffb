// Apply killed at every file step, as a crash, the task manager or a power cut
// ends a program: the configuration file holds its former bytes or its new
// bytes, whole, at every instant, except between the two renames of Wine's
// replace, where it is missing and its former bytes are under the backup name;
// the next run puts that right, removes what the killed one left and applies as
// usual. The agent that is killed runs the real file code, with Wine's replace
// done step by step; it is built beside this test.
#include "KillSeam.h"
#include "Text.h"
#include "SaveLocationFiles.h"
#include "TempFolder.h"
#include "AnsiText.h"
#include "UiDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace savetool {
namespace {

using TempFolder = testsupport::AnsiTempFolder;

const std::string DataPath = "datapath=$(personalpath)/Kelvara/Sarneth/";
const std::string Descriptor = "Sarneth\r\ngame.ini\r\nMy Documents\r\n" + DataPath + "\r\n";

// A configuration file large enough to be written in several pieces, with the
// data-path line in its middle.
std::string Configuration() {
    std::string text;
    for (int line = 0; text.size() < 700 * 1024; ++line) {
        text += "key" + std::to_string(line) + "=a value of some length for line " +
                std::to_string(line) + "\r\n";
        if (line == 5000) {
            text += DataPath + "\r\n";
        }
    }
    return text;
}

TEST(KilledApply, AtEveryStepTheFileIsWholeAndTheNextRunGoesOn) {
    const std::wstring agent = uidriver::FolderOfThisProgram() + L"savetool_kill_agent.exe";
    struct Case {
        const char* name;
        const wchar_t* choice;
        SaveLocation location;
        std::string before;
        std::string after;
    };
    const std::string withLine = Configuration();
    std::string withoutLine = withLine;
    withoutLine.erase(withoutLine.find(DataPath), DataPath.size() + 2);
    const Case cases[] = {
        {"line added", L"documents", SaveLocation::Documents, withoutLine,
         withoutLine + DataPath + "\r\n"},
        {"line removed", L"install", SaveLocation::InstallFolder, withLine, withoutLine},
    };
    std::set<std::string> stepsSeen;
    std::printf("%-13s %-5s %-24s %-22s %-26s %s\n", "case", "step", "killed before", "file then",
                "names beside it then", "next run");
    for (const Case& c : cases) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(step));
            TempFolder folder("game");
            folder.Write("Tavrel", Descriptor);
            folder.Write("game.ini", c.before);
            const killseam::Stop stop = killseam::RunAndKillAtStep(
                agent, killseam::Quoted(platform::WideOfAnsi(folder.Path())) + L" " + c.choice, step);
            if (!stop.killed) {
                EXPECT_EQ(stop.exitCode, 0u) << "the agent did not end normally";
                EXPECT_TRUE(folder.Read("game.ini") == c.after) << "Apply did not complete";
                break;
            }
            stepsSeen.insert(stop.step);
            const auto there = [&](const std::string& name) {
                return GetFileAttributesA((folder.Path() + name).c_str()) !=
                       INVALID_FILE_ATTRIBUTES;
            };
            const bool exists = there("game.ini");
            const std::string then = exists ? folder.Read("game.ini") : "";
            // Only Wine's replace takes the file away, between its two renames,
            // and keeps the former bytes under the backup name meanwhile.
            const bool betweenRenames = stop.step == "replace: new text in";
            const bool backedUp =
                there("game.ini.tavrel-old") && folder.Read("game.ini.tavrel-old") == c.before;
            const char* state = !exists ? (betweenRenames && backedUp ? "missing, backup there"
                                                                      : "MISSING")
                                : then == c.before ? "former bytes"
                                : then == c.after  ? "new bytes"
                                                   : "TORN";
            EXPECT_TRUE(exists ? then == c.before || then == c.after : betweenRenames && backedUp)
                << state;

            std::string beside;
            for (const std::string& name : folder.Entries()) {
                if (name != "Tavrel" && name != "game.ini") {
                    const std::size_t mark = name.rfind(".tavrel");
                    beside += (beside.empty() ? "" : " ") +
                              (mark == std::string::npos ? name : name.substr(mark));
                }
            }

            // The next run: loads, leaves nothing but the two files, applies.
            SaveLocationFiles files;
            const bool loaded = files.LoadDescriptor(folder.Path() + "Tavrel.exe");
            EXPECT_TRUE(loaded);
            const bool clean =
                folder.Entries() == std::vector<std::string>{"Tavrel", "game.ini"};
            EXPECT_TRUE(clean) << "a file the killed run left stays";
            const std::string next = loaded ? folder.Read("game.ini") : "";
            EXPECT_TRUE(next == c.before || next == c.after);
            // The former bytes come back where the file was missing: that
            // rewrite was never reported done.
            if (!exists) {
                EXPECT_TRUE(next == c.before);
            }
            if (loaded) {
                files.LoadConfiguration();
                files.Apply(c.location);
                EXPECT_TRUE(folder.Read("game.ini") == c.after);
            }
            std::printf("%-13s %-5d %-24s %-22s %-26s %s\n", c.name, step, stop.step.c_str(), state,
                        beside.empty() ? "-" : beside.c_str(),
                        clean && loaded ? "cleaned, applied" : "LEFTOVER");
            std::fflush(stdout); // progress, for the harness's stall limit
        }
    }
    // The campaign reached the steps that matter: it is not cut short by an
    // agent that never starts its work.
    for (const char* step : {"hold", "create new text", "write", "flush", "set attributes",
                             "name complete", "replace: file to backup", "replace: new text in",
                             "flush folder", "remove backup"}) {
        EXPECT_EQ(stepsSeen.count(step), 1u) << "never killed before: " << step;
    }
}

} // namespace
} // namespace savetool
