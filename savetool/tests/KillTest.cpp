// Apply killed at every file step, as a crash, the task manager or a power cut
// ends a program: the configuration file holds its former bytes or its new
// bytes, whole, at every instant; the next run removes what the killed one left
// and applies as usual. The agent that is killed runs the real file code; it is
// built beside this test.
#include "KillSeam.h"
#include "SaveLocationFiles.h"
#include "TempFolder.h"
#include "TextFile.h"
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
    std::printf("%-13s %-5s %-16s %-14s %s\n", "case", "step", "killed before", "file then",
                "next run");
    for (const Case& c : cases) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(step));
            TempFolder folder("game");
            folder.Write("Tavrel", Descriptor);
            folder.Write("game.ini", c.before);
            const killseam::Stop stop = killseam::RunAndKillAtStep(
                agent, killseam::Quoted(AnsiToWide(folder.Path())) + L" " + c.choice, step);
            if (!stop.killed) {
                EXPECT_EQ(stop.exitCode, 0u) << "the agent did not end normally";
                EXPECT_TRUE(folder.Read("game.ini") == c.after) << "Apply did not complete";
                break;
            }
            stepsSeen.insert(stop.step);
            const bool exists = GetFileAttributesA((folder.Path() + "game.ini").c_str()) !=
                                INVALID_FILE_ATTRIBUTES;
            const std::string then = exists ? folder.Read("game.ini") : "";
            const char* state = !exists                ? "MISSING"
                                : then == c.before     ? "former bytes"
                                : then == c.after      ? "new bytes"
                                                       : "TORN";
            EXPECT_TRUE(exists && (then == c.before || then == c.after)) << state;

            // The next run: loads, leaves nothing but the two files, applies.
            SaveLocationFiles files;
            const bool loaded = files.LoadDescriptor(folder.Path() + "Tavrel.exe");
            EXPECT_TRUE(loaded);
            const bool clean =
                folder.Entries() == std::vector<std::string>{"Tavrel", "game.ini"};
            EXPECT_TRUE(clean) << "a file the killed run left stays";
            const std::string next = loaded ? folder.Read("game.ini") : "";
            EXPECT_TRUE(next == c.before || next == c.after);
            if (loaded) {
                files.LoadConfiguration();
                files.Apply(c.location);
                EXPECT_TRUE(folder.Read("game.ini") == c.after);
            }
            std::printf("%-13s %-5d %-16s %-14s %s\n", c.name, step, stop.step.c_str(), state,
                        clean && loaded ? "cleaned, applied" : "LEFTOVER");
        }
    }
    // The campaign reached the steps that matter: it is not cut short by an
    // agent that never starts its work.
    for (const char* step : {"hold", "create new text", "write", "flush", "replace"}) {
        EXPECT_EQ(stepsSeen.count(step), 1u) << "never killed before: " << step;
    }
}

} // namespace
} // namespace savetool
