// SaveLocationFiles on real files under the system's file API.
#include "Errors.h"
#include "Text.h"
#include "SaveLocationFiles.h"
#include "TempFolder.h"
#include "AnsiText.h"
#include "FileAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace savetool {
namespace {

using TempFolder = testsupport::AnsiTempFolder;

// The line that choosing the documents folder writes into game.ini. The tests build the expected
// files from it, so the descriptor's fourth line and the expected bytes cannot drift apart.
const std::string DataPath = "datapath=$(personalpath)/Kelvara/Sarneth/";
// Four lines: the second names the configuration file relative to the game folder, the third is
// the caption that DocumentsCaption gives back, and the fourth is the line Apply writes for
// SaveLocation::Documents.
const std::string Descriptor =
    "Sarneth\r\ngame.ini\r\nMy Documents\\Kelvara\\Sarneth\r\n" + DataPath + "\r\n";

// A game folder holding the tool's descriptor and a configuration file.
class GameFolder : public ::testing::Test {
protected:
    // The leaf is the game folder's own name. JapaneseGameFolder passes another one to put a
    // double-byte name into every path.
    explicit GameFolder(const std::string& leaf = "Title") : folder(leaf) {}

    // No program is created under this path. LoadDescriptor takes the descriptor's name from it by
    // dropping the extension: Tavrel.exe leads to the file Tavrel in the same folder.
    std::string ExePath() const { return folder.Path() + exeName + ".exe"; }
    std::string ConfigPath() const { return folder.Path() + "game.ini"; }

    // A unit loaded on the folder's descriptor, as the window loads it.
    SaveLocation Load(SaveLocationFiles& files) {
        // LoadDescriptor has to come first, since it finds the file that LoadConfiguration reads.
        // EXPECT is used because gtest's ASSERT macros return without a value and so do not fit a
        // function that returns one.
        EXPECT_TRUE(files.LoadDescriptor(ExePath()));
        return files.LoadConfiguration();
    }

    // Runs the action and gives back the message of the one error type the test expects. An
    // exception of another type is not caught here and fails the test, so the type is checked
    // along with the text.
    template <class Error> std::wstring MessageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& e) {
            return e.Message();
        }
        // Equals none of the expected messages, so an action that raises nothing shows up as a
        // failed comparison.
        return L"(nothing raised)";
    }

    // The error's own text, without the full stop. The path passes from the ANSI code page to
    // UTF-16, as the messages are wide.
    std::wstring OpenMessage(const std::string& path) {
        return L"ファイル " + platform::WideOfAnsi(path) + L" は開けません";
    }
    std::wstring CreateMessage(const std::string& path) {
        return L"ファイル " + platform::WideOfAnsi(path) + L" を作成できません";
    }

    TempFolder folder;
    // Name of the tool without its extension, and so also the descriptor's name. A derived fixture
    // may change it before the test body runs.
    std::string exeName = "Tavrel";
};

// One descriptor text and whether LoadDescriptor is to accept it. The name appears in the failure
// message.
struct DescriptorCase {
    const char* name;
    std::string descriptor;
    bool loads;
};

TEST_F(GameFolder, DescriptorNeedsFourLinesAndAnExistingConfigurationFile) {
    // These entries exist for the whole table, so a refusal comes from the descriptor's text.
    // dir.ini is a folder on purpose: the name is found, yet it is no file.
    folder.Write("game.ini", "");
    folder.Write("save.ini", "");
    folder.MakeFolder("sub");
    folder.MakeFolder("dir.ini");
    folder.Write("sub\\game.ini", "");
    // A break ends a line and does not start another: the first text has three breaks and three
    // lines and is refused, while one more break makes an empty fourth line, which is enough. The
    // second line is used exactly as written, so a leading space names a different file.
    const DescriptorCase cases[] = {
        {"three lines", "a\r\ngame.ini\r\nc\r\n", false},
        {"three lines and a break: empty fourth", "a\r\ngame.ini\r\nc\r\n\r\n", true},
        {"four lines, no final break", "a\r\ngame.ini\r\nc\r\nd", true},
        {"more lines ignored", "a\r\ngame.ini\r\nc\r\nd\r\ne\r\nf", true},
        {"configuration file missing", "a\r\nmissing.ini\r\nc\r\nd", false},
        {"empty second line: the folder", "a\r\n\r\nc\r\nd", false},
        {"second line names a folder", "a\r\ndir.ini\r\nc\r\nd", false},
        {"file in a sub-folder", "a\r\nsub\\game.ini\r\nc\r\nd", true},
        {"not trimmed", "a\r\n game.ini\r\nc\r\nd", false},
        {"empty descriptor", "", false},
    };
    for (const auto& c : cases) {
        folder.Write("Tavrel", c.descriptor);
        SaveLocationFiles files;
        EXPECT_EQ(files.LoadDescriptor(ExePath()), c.loads) << c.name;
        // Holds for the accepted descriptors too: applying becomes possible after
        // LoadConfiguration has succeeded, not before.
        EXPECT_FALSE(files.CanApply()) << c.name;
    }
}

// Both situations give false and raise no error, unlike a descriptor that exists but cannot be
// opened.
TEST_F(GameFolder, NoDescriptorOrADescriptorFolderLoadsNothing) {
    folder.Write("game.ini", "");
    SaveLocationFiles files;
    EXPECT_FALSE(files.LoadDescriptor(ExePath()));
    folder.MakeFolder("Tavrel");
    EXPECT_FALSE(files.LoadDescriptor(ExePath()));
}

TEST_F(GameFolder, LoadsCaptionAndLocationInForce) {
    folder.Write("Tavrel", Descriptor);
    // The value differs from the descriptor's fourth line, so it is the key at the start of a line
    // that means Documents, not the whole text of the line.
    folder.Write("game.ini", "[x]\r\ndatapath=somewhere\r\n");
    SaveLocationFiles files;
    ASSERT_TRUE(files.LoadDescriptor(ExePath()));
    EXPECT_EQ(files.DocumentsCaption(), "My Documents\\Kelvara\\Sarneth");
    EXPECT_FALSE(files.CanApply());
    EXPECT_EQ(files.LoadConfiguration(), SaveLocation::Documents);
    EXPECT_TRUE(files.CanApply());

    // A leading space and a capital D: this line does not count as a data path line, so the
    // location in force is the install folder.
    folder.Write("game.ini", "[x]\r\n Datapath=somewhere\r\n");
    SaveLocationFiles other;
    EXPECT_EQ(Load(other), SaveLocation::InstallFolder);
}

TEST_F(GameFolder, ApplyRewritesOnlyTheFirstDataPathLineEachTime) {
    folder.Write("Tavrel", Descriptor);
    // A lone line feed and a lone carriage return each end a line here, and the last line has no
    // break. Read that way the file has four lines: a, datapath=1, b and datapath=2.
    folder.Write("game.ini", "a\ndatapath=1\nb\rdatapath=2");
    SaveLocationFiles files;
    EXPECT_EQ(Load(files), SaveLocation::Documents);

    // Removes datapath=1 alone. The remaining lines are written back with CR LF after each, the
    // last one included, so the file's mixed breaks become uniform.
    files.Apply(SaveLocation::InstallFolder);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\nb\r\ndatapath=2\r\n");
    SaveLocationFiles reloaded;
    // The second data path line has survived and is now the first, so a fresh load still finds
    // Documents.
    EXPECT_EQ(Load(reloaded), SaveLocation::Documents);

    // With a data path line present, its text is replaced where it stands and no second line is
    // added.
    files.Apply(SaveLocation::Documents);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\nb\r\n" + DataPath + "\r\n");
    // Repeating a choice must not change the bytes: Documents finds its own line and writes the
    // same one.
    files.Apply(SaveLocation::Documents);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\nb\r\n" + DataPath + "\r\n");
    // The first call removes the last data path line, and the second finds none to remove and
    // leaves the other lines alone.
    files.Apply(SaveLocation::InstallFolder);
    files.Apply(SaveLocation::InstallFolder);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\nb\r\n");

    // Nothing but the configuration file is touched.
    EXPECT_EQ(folder.Read("Tavrel"), Descriptor);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel", "game.ini"}));
}

TEST_F(GameFolder, ApplyReadsTheFileAfreshAndKeepsBytesFromAZeroByte) {
    folder.Write("Tavrel", Descriptor);
    folder.Write("game.ini", "a\r\n");
    SaveLocationFiles files;
    EXPECT_EQ(Load(files), SaveLocation::InstallFolder);
    using namespace std::string_literals;
    // The file changes after the load, so the result below can come only from a new read inside
    // Apply. The s suffix keeps the zero byte: without it the string would end there and the tail
    // would never reach the file.
    folder.Write("game.ini", "b\r\ndatapath=x\r\n\0\x01\xFF tail"s);
    files.Apply(SaveLocation::Documents);
    // The line before the zero byte is rewritten, and everything from the zero byte on returns
    // unchanged, with no line break added at its end.
    EXPECT_EQ(folder.Read("game.ini"), "b\r\n" + DataPath + "\r\n\0\x01\xFF tail"s);
}

// ソフト: the first character's second byte is a backslash.
const std::string Soft = "\x83\x5C\x83\x74\x83\x67";

class JapaneseGameFolder : public GameFolder {
protected:
    // exeName belongs to the base class, so it is assigned in the body, after the base constructor
    // has run.
    JapaneseGameFolder() : GameFolder(Soft) { exeName = Soft; }
};

// The tool renamed ソフト.exe in a folder ソフト: neither the folder nor the
// descriptor's name may be cut inside ソ.
TEST_F(JapaneseGameFolder, PathRulesSkipTrailBytes) {
    // The bytes of Soft spell a double-byte name under code page 932 only. Under another one 0x5C
    // could be a plain backslash, and the test would be checking something else.
    ASSERT_EQ(GetACP(), 932u) << "the tests run with the Japanese ANSI code page";
    folder.Write(Soft, Descriptor);
    // An empty file has no data path line, hence the install folder. Applying Documents then gives
    // a file of that one line.
    folder.Write("game.ini", "");
    SaveLocationFiles files;
    EXPECT_EQ(Load(files), SaveLocation::InstallFolder);
    files.Apply(SaveLocation::Documents);
    EXPECT_EQ(folder.Read("game.ini"), DataPath + "\r\n");
}

TEST_F(GameFolder, FilesHeldForWritingCannotBeRead) {
    folder.Write("Tavrel", Descriptor);
    folder.Write("game.ini", "a\r\n");
    // The handle shares reading and writing, but it has write access itself. Windows therefore
    // refuses any later open that does not share writing, which is how the tool's reads come to
    // fail.
    const auto holdForWriting = [&](const std::string& path) {
        return unique_handle(CreateFileA(path.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
    };
    {
        // Held until the end of the block. The same pattern below releases each file before the
        // next step needs it.
        const auto held = holdForWriting(folder.Path() + "Tavrel");
        SaveLocationFiles files;
        EXPECT_EQ(MessageOf<EFOpenError>([&] { files.LoadDescriptor(ExePath()); }),
                  OpenMessage(folder.Path() + "Tavrel"));
    }
    SaveLocationFiles files;
    ASSERT_TRUE(files.LoadDescriptor(ExePath()));
    {
        const auto held = holdForWriting(ConfigPath());
        EXPECT_EQ(MessageOf<EFOpenError>([&] { files.LoadConfiguration(); }),
                  OpenMessage(ConfigPath()));
        // A failed read of the configuration leaves the object unable to apply, even though its
        // descriptor has loaded.
        EXPECT_FALSE(files.CanApply());
    }
    // The same object succeeds once the file is free, so the failure leaves no lasting state
    // behind.
    EXPECT_EQ(files.LoadConfiguration(), SaveLocation::InstallFolder);
    {
        const auto held = holdForWriting(ConfigPath());
        // The open for reading fails first, so this is the open error and not the create error
        // that a refused rewrite gives.
        EXPECT_EQ(MessageOf<EFOpenError>([&] { files.Apply(SaveLocation::Documents); }),
                  OpenMessage(ConfigPath()));
    }
    EXPECT_EQ(folder.Read("game.ini"), "a\r\n");
    // A failed Apply does not take back the loaded state, so the user can simply try again.
    EXPECT_TRUE(files.CanApply());
}

TEST_F(GameFolder, ConfigurationFileGoneAfterTheLoad) {
    folder.Write("Tavrel", Descriptor);
    folder.Write("game.ini", "a\r\n");
    SaveLocationFiles files;
    Load(files);
    ASSERT_TRUE(DeleteFileA(ConfigPath().c_str()));
    // Apply needs the file to exist. It reports the open error and does not make a new file out of
    // the data path line alone.
    EXPECT_EQ(MessageOf<EFOpenError>([&] { files.Apply(SaveLocation::Documents); }),
              OpenMessage(ConfigPath()));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Tavrel"});
}

TEST_F(GameFolder, FileThatCannotBeWrittenIsLeftAsItWas) {
    folder.Write("Tavrel", Descriptor);
    const std::string before = "a\ndatapath=old\n";
    folder.Write("game.ini", before);
    SaveLocationFiles files;
    Load(files);

    // Read by another program that lets others read too: read, but not rewritten.
    {
        // This handle shares reading, so Apply's first open succeeds. Its next one wants the file
        // for itself alone and is refused, which is reported as a create error.
        const unique_handle reader(CreateFileA(ConfigPath().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(reader);
        EXPECT_EQ(MessageOf<EFCreateError>([&] { files.Apply(SaveLocation::InstallFolder); }),
                  CreateMessage(ConfigPath()));
    }
    EXPECT_EQ(folder.Read("game.ini"), before);

    for (const DWORD attribute :
         {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
        ASSERT_TRUE(SetFileAttributesA(ConfigPath().c_str(), attribute));
        // Makes sure the file system has kept the attribute. Without it the refusal below would
        // not be tested at all.
        ASSERT_EQ(GetFileAttributesA(ConfigPath().c_str()) & attribute, attribute);
        EXPECT_EQ(MessageOf<EFCreateError>([&] { files.Apply(SaveLocation::InstallFolder); }),
                  CreateMessage(ConfigPath()))
            << attribute;
        // A refused rewrite must not have cleared the attribute on its way to failing.
        EXPECT_EQ(GetFileAttributesA(ConfigPath().c_str()) & attribute, attribute);
        // Takes the attribute off again so that the next one is tested by itself and the last
        // Apply can succeed.
        ASSERT_TRUE(SetFileAttributesA(ConfigPath().c_str(), FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(folder.Read("game.ini"), before);
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel", "game.ini"}));

    // The same object, after four refusals, still works: the data path line goes, and the line
    // feed after a becomes CR LF.
    files.Apply(SaveLocation::InstallFolder);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\n");
}

// What the seam does to one Apply once it is armed. Each fault is an outcome
// that the system documents for the call, with the names that outcome leaves.
struct Fault {
    // A step before the replace, failed once; where it is a write, part of it is
    // done for real first, as a full disk does.
    enum class Step {
        // No single step fails. The fault then lies in the replace counts or the folder flush, or
        // there is none.
        None,
        OpenToRead,
        // The second open of the existing file, by which Apply takes it for itself alone.
        Hold,
        ReadBack,
        CreatePart,
        // The write reports success but has stored half of the bytes, so there is no system error
        // code to pass on.
        ShortWrite,
        FailedWrite,
        Flush,
        SetAttributes,
        NameComplete, // refused for as long as it is tried
    } step = Step::None;
    // The replace fails this many times with `replaceError`, each time leaving
    // the names as that error documents; then it is the system's.
    int replaceFailures = 0;
    // Also the code that the error from Apply has to carry when the replace does not recover.
    DWORD replaceError = 0;
    enum class Leaves {
        BothNamed,    // both files keep their names
        FileGone,     // the file removed, the new text under its own name
        FileAsBackup, // the file under the backup name, the new text under its own
    } leaves = Leaves::BothNamed;
    // Renames into the file's name refused (a scanner's hold) this many times:
    // of the new text, and of the former text from the backup name.
    int newTextInRefused = 0;
    int formerTextBackRefused = 0;
    // The folder's flush refused with this error, every time.
    DWORD folderFlushError = 0;
};

// Stands for a fault that lasts. It is counted down like any other number, so it only has to be
// far larger than the number of tries and still fit an int.
constexpr int Always = 1 << 30;

// Compares exact case. A path ending in game.ini.tavrel-new does not end in game.ini, which lets
// the moves below be told apart by their target.
bool EndsWith(const wchar_t* text, const wchar_t* suffix) {
    const std::wstring t(text);
    const std::wstring s(suffix);
    // The length test comes first, as the subtraction would wrap round for a suffix longer than
    // the text.
    return t.size() >= s.size() && t.compare(t.size() - s.size(), s.size(), s) == 0;
}

// Passes every call through until it is armed, then makes the chosen fault. Around sees each call
// before it is made: it either runs it with make or answers in its place with a failure and an
// error code.
class FaultCalls : public platform::HookedFileCalls {
public:
    using Step = Fault::Step;
    explicit FaultCalls(const Fault& fault) : fault(fault) {}

    // Called after the load, so that the opens and reads of the load are neither counted nor
    // failed.
    void Arm() { armed = true; }
    // More than a statistic: Due reads it so that a single-step fault happens once, and the test
    // reads it to see that the fault was met at all.
    int injected = 0; // faults made

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
        using platform::FileStep;
        switch (call.step) {
        case FileStep::Open: {
            // Apply opens the file to read it as any reader would, then holds
            // it for itself alone, then makes the new text.
            const bool existing = call.disposition == OPEN_EXISTING;
            // Only opens of existing files count. The order read, hold, create is what identifies
            // a step here, so a further open added to Apply would shift it.
            opens += armed && existing ? 1 : 0;
            const Step kind = !existing    ? Step::CreatePart
                              : opens == 2 ? Step::Hold
                                           : Step::OpenToRead;
            // Stays set from the hold on. It separates the second reading of the file from the
            // first, which comes through the same kind of call.
            held = held || (armed && kind == Step::Hold);
            return Due(kind) ? Fail(ERROR_SHARING_VIOLATION) : make();
        }
        case FileStep::Read:
            return held && Due(Step::ReadBack) ? Fail(ERROR_READ_FAULT) : make();
        case FileStep::Write:
            if (Due(Step::ShortWrite)) {
                // Counted by hand because this path does not go through Fail. Otherwise every
                // later write would be cut short as well.
                ++injected;
                // Half is really written: a request for 3002 bytes stores 1501 and returns the
                // system's own result.
                return Inner().Write(call.file, call.bytes, call.size / 2, call.done);
            }
            if (Due(Step::FailedWrite)) {
                // The partial write leaves real bytes in the unfinished file, so the cleanup has
                // something to remove. Fail comes after it, so that the write cannot change the
                // error code.
                Inner().Write(call.file, call.bytes, call.size / 2, call.done);
                return Fail(ERROR_DISK_FULL);
            }
            return make();
        case FileStep::Flush:
            return Due(Step::Flush) ? Fail(ERROR_DISK_FULL) : make();
        case FileStep::SetAttributes:
            return Due(Step::SetAttributes) ? Fail(ERROR_ACCESS_DENIED) : make();
        case FileStep::Move:
            // Does not ask Due, so the rename is refused at every try and not just at the first.
            if (armed && fault.step == Step::NameComplete && EndsWith(call.other, L".tavrel-new")) {
                return Fail(ERROR_ACCESS_DENIED);
            }
            if (armed && EndsWith(call.other, L"game.ini")) {
                // A reference, so the countdown reaches the member. The source name decides which:
                // from .tavrel-new it is the new text moving in, otherwise the former text moving
                // back.
                int& refusals =
                    EndsWith(call.path, L".tavrel-new") ? newTextInLeft : formerTextBackLeft;
                if (refusals > 0) {
                    --refusals;
                    return Fail(ERROR_SHARING_VIOLATION);
                }
            }
            return make();
        case FileStep::Replace:
            // Once the failures are used up the real replace runs, which is how a case such as two
            // failures and then success ends.
            if (!armed || replaceFailuresLeft == 0) {
                return make();
            }
            --replaceFailuresLeft;
            // The names are really changed before the failure is reported, because Apply has to
            // recover from what it finds in the folder as well as from the code.
            switch (fault.leaves) {
            case Fault::Leaves::BothNamed:
                break;
            case Fault::Leaves::FileGone:
                // The new text still has its .tavrel-new name and is now the only whole copy.
                EXPECT_TRUE(DeleteFileW(call.path));
                break;
            case Fault::Leaves::FileAsBackup:
                // The rewrite's backup name.
                EXPECT_TRUE(MoveFileExW(call.path,
                                        (std::wstring(call.path) + L".tavrel-old").c_str(),
                                        MOVEFILE_REPLACE_EXISTING));
                break;
            }
            // Set after the file calls above, which may change the last error themselves.
            return Fail(fault.replaceError);
        case FileStep::FlushFolder:
            // Repeats on every flush of the folder, including one made while undoing the replace.
            return armed && fault.folderFlushError != 0 ? Fail(fault.folderFlushError) : make();
        default:
            return make();
        }
    }

private:
    // True for one call at most, since Fail and the short write both raise the count.
    bool Due(Step candidate) const { return armed && fault.step == candidate && injected == 0; }
    // Answers as a failed system call does: FALSE, with the reason in the thread's last error.
    BOOL Fail(DWORD error) {
        ++injected;
        SetLastError(error);
        return FALSE;
    }
    // Has to stay above the three counters below: members are initialised in the order of
    // declaration, and those counters read this one.
    Fault fault;
    bool armed = false;
    bool held = false;
    int opens = 0; // of existing files, once armed
    // The counts left to use up. They are separate from the fault itself, which stays as the case
    // gave it.
    int replaceFailuresLeft = fault.replaceFailures;
    int newTextInLeft = fault.newTextInRefused;
    int formerTextBackLeft = fault.formerTextBackRefused;
};

// Every documented outcome of every step of Apply, and of the replace in
// particular, with the names it leaves: Apply reports success or the error of
// the step; the file holds its former or its new bytes, whole, at once or (where
// the outcome left it missing) after the next start; and the next start leaves
// nothing but the file. Prints the table.
TEST_F(GameFolder, EveryOutcomeOfEveryStepLeavesTheFileWhole) {
    using Step = Fault::Step;
    using Leaves = Fault::Leaves;
    // Done, or the kind of error message the user sees. Several steps share one message, so the
    // step and code are compared as well.
    enum class Shown { Done, Open, Create, Write };
    enum class Text { Former, New, Missing };
    // One row: the fault, what Apply reports, and the state of the folder directly after it and
    // after the next start. For a success the step is empty and the code is 0.
    struct Case {
        const char* name;
        Fault fault;
        Shown shown;
        const char* step; // that the error names, with the code the fault gave
        DWORD code;
        Text now;
        std::vector<std::string> leftBeside; // names beside the file right after Apply
        Text afterNextStart;
    };
    const std::vector<std::string> none;
    // The new text is complete but could not get the file's name, so it must stay for the next
    // start to use.
    const std::vector<std::string> pending{"game.ini.tavrel-new"};
    const std::vector<std::string> pendingAndBackup{"game.ini.tavrel-new", "game.ini.tavrel-old"};
    // A fault in a single step, with the replace and the folder flush left to the system.
    const auto at = [](Step step) {
        Fault f;
        f.step = step;
        return f;
    };
    // A fault in the replace. The last two numbers say how often the following renames are
    // refused: the new text into place, and the former text back from its backup name.
    const auto replace = [](DWORD error, int times, Leaves leaves, int newIn = 0, int back = 0) {
        Fault f;
        f.replaceError = error;
        f.replaceFailures = times;
        f.leaves = leaves;
        f.newTextInRefused = newIn;
        f.formerTextBackRefused = back;
        return f;
    };
    const auto folderFlush = [](DWORD error, int back = 0) {
        Fault f;
        f.folderFlushError = error;
        f.formerTextBackRefused = back;
        return f;
    };
    constexpr DWORD Hold = ERROR_SHARING_VIOLATION;
    constexpr DWORD Denied = ERROR_ACCESS_DENIED;
    constexpr DWORD NotRemoved = ERROR_UNABLE_TO_REMOVE_REPLACED;
    constexpr DWORD NotMoved = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    constexpr DWORD NotMoved2 = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    // Traced for 1177 with both renames refused: the file becomes .tavrel-old, neither text can
    // take its name, Apply reports the replace error, and the next start brings back the former
    // text. If only the new text is refused, the former one returns at once. With 1176 and the
    // file gone there is no former text, so the next start finishes the new one. A failed folder
    // flush is undone where possible; where it cannot be, the new text stays and Apply reports
    // success.
    const Case cases[] = {
        {"open to read", at(Step::OpenToRead), Shown::Open, "open", Hold, Text::Former, none,
         Text::Former},
        {"hold (exclusive open)", at(Step::Hold), Shown::Create, "hold", Hold, Text::Former, none,
         Text::Former},
        {"read under the hold", at(Step::ReadBack), Shown::Open, "read", ERROR_READ_FAULT,
         Text::Former, none, Text::Former},
        {"create .tavrel-part", at(Step::CreatePart), Shown::Create, "create new text", Hold,
         Text::Former, none, Text::Former},
        {"short write", at(Step::ShortWrite), Shown::Write, "write", 0, Text::Former, none,
         Text::Former},
        {"failed write", at(Step::FailedWrite), Shown::Write, "write", ERROR_DISK_FULL,
         Text::Former, none, Text::Former},
        {"flush", at(Step::Flush), Shown::Write, "flush", ERROR_DISK_FULL, Text::Former, none,
         Text::Former},
        {"set attributes", at(Step::SetAttributes), Shown::Create, "set attributes", Denied,
         Text::Former, none, Text::Former},
        {"rename to .tavrel-new, 5 lasting", at(Step::NameComplete), Shown::Create, "name complete",
         Denied, Text::Former, none, Text::Former},
        {"replace succeeds", {}, Shown::Done, "", 0, Text::New, none, Text::New},
        {"replace 1175 lasting", replace(NotRemoved, Always, Leaves::BothNamed), Shown::Create,
         "replace", NotRemoved, Text::Former, none, Text::Former},
        {"replace 1175 twice, then done", replace(NotRemoved, 2, Leaves::BothNamed), Shown::Done,
         "", 0, Text::New, none, Text::New},
        {"replace 32 twice, then done", replace(Hold, 2, Leaves::BothNamed), Shown::Done, "", 0,
         Text::New, none, Text::New},
        {"replace 5 twice, then done", replace(Denied, 2, Leaves::BothNamed), Shown::Done, "", 0,
         Text::New, none, Text::New},
        {"replace 32 lasting", replace(Hold, Always, Leaves::BothNamed), Shown::Create, "replace",
         Hold, Text::Former, none, Text::Former},
        {"replace 1176, names kept", replace(NotMoved, Always, Leaves::BothNamed), Shown::Create,
         "replace", NotMoved, Text::Former, none, Text::Former},
        {"replace 1176, file gone", replace(NotMoved, Always, Leaves::FileGone), Shown::Done, "", 0,
         Text::New, none, Text::New},
        {"1176 gone, rename in 32 once", replace(NotMoved, Always, Leaves::FileGone, 1),
         Shown::Done, "", 0, Text::New, none, Text::New},
        {"1176 gone, rename in 32 lasting", replace(NotMoved, Always, Leaves::FileGone, Always),
         Shown::Create, "replace", NotMoved, Text::Missing, pending, Text::New},
        {"replace 1177", replace(NotMoved2, Always, Leaves::FileAsBackup), Shown::Done, "", 0,
         Text::New, none, Text::New},
        {"1177, rename in 32 once", replace(NotMoved2, Always, Leaves::FileAsBackup, 1),
         Shown::Done, "", 0, Text::New, none, Text::New},
        {"1177, rename in 32 lasting", replace(NotMoved2, Always, Leaves::FileAsBackup, Always),
         Shown::Create, "replace", NotMoved2, Text::Former, none, Text::Former},
        {"1177, rename in and back 32 lasting",
         replace(NotMoved2, Always, Leaves::FileAsBackup, Always, Always), Shown::Create, "replace",
         NotMoved2, Text::Missing, pendingAndBackup, Text::Former},
        {"replace 87 (any other)", replace(ERROR_INVALID_PARAMETER, Always, Leaves::BothNamed),
         Shown::Create, "replace", ERROR_INVALID_PARAMETER, Text::Former, none, Text::Former},
        {"folder flush 50 (harmless)", folderFlush(ERROR_NOT_SUPPORTED), Shown::Done, "", 0,
         Text::New, none, Text::New},
        {"folder flush 1117", folderFlush(ERROR_IO_DEVICE), Shown::Create, "flush folder",
         ERROR_IO_DEVICE, Text::Former, none, Text::Former},
        {"folder flush 1117, back 32 lasting", folderFlush(ERROR_IO_DEVICE, Always), Shown::Done,
         "", 0, Text::New, none, Text::New},
    };
    // The last name is for bytes that are neither text in full, which no row expects.
    const auto nameOf = [](Text t) {
        return t == Text::Former    ? "former"
               : t == Text::New     ? "new"
               : t == Text::Missing ? "missing"
                                    : "TORN";
    };
    const auto shownName = [](Shown s) {
        return s == Shown::Done     ? "done"
               : s == Shown::Open   ? "open error"
               : s == Shown::Create ? "create error"
                                    : "write error";
    };
    // Longer and shorter new texts: both the old length and the old bytes must return.
    const std::string longer(3000, 'x');
    // Starts with the line to be removed and has no final break: 3014 bytes become 3002, 14 for
    // the line gone and 2 for the break added.
    const std::string shorter = "datapath=old\r\n" + std::string(3000, 'y');
    // The final break and the new line make 3000 bytes into 3045.
    const std::string longerNew = longer + "\r\n" + DataPath + "\r\n";
    const std::string shorterNew = std::string(3000, 'y') + "\r\n";
    std::printf("%-36s %-8s %-13s %-8s %-14s %s\n", "outcome", "text", "Apply", "file",
                "names left", "after next start");
    // EXPECT is used throughout the loop, so one wrong row does not keep the rest from being run
    // and printed.
    for (const Case& c : cases) {
        for (const bool lengthens : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (lengthens ? ", longer" : ", shorter"));
            const std::string& before = lengthens ? longer : shorter;
            const std::string& after = lengthens ? longerNew : shorterNew;
            folder.Write("Tavrel", Descriptor);
            folder.Write("game.ini", before);
            FaultCalls calls(c.fault);
            SaveLocationFiles files(calls, 50);
            // Loaded while the seam is still passive, so each row tests faults in Apply and none
            // in the load.
            Load(files);
            calls.Arm();
            std::wstring shown = L"(nothing raised)";
            std::string step;
            DWORD code = 0;
            try {
                // The choice sets the direction of change: Documents adds a line to the longer
                // text, InstallFolder takes one from the shorter.
                files.Apply(lengthens ? SaveLocation::Documents : SaveLocation::InstallFolder);
                shown = L"done";
            } catch (const EStreamError& e) {
                // The common base of the open, create and write errors is caught, so the message
                // has to show which of them it was.
                shown = e.Message();
                step = e.Step();
                code = e.Code();
            }
            const std::wstring expected = c.shown == Shown::Done   ? L"done"
                                          : c.shown == Shown::Open ? OpenMessage(ConfigPath())
                                          : c.shown == Shown::Create
                                              ? CreateMessage(ConfigPath())
                                              : L"ストリームへの書き込みエラー";
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(step, c.step);
            EXPECT_EQ(code, c.code);
            // Checks both ways: a row with a fault must have met it, and the row without one must
            // have met none. A row thus cannot pass because Apply no longer makes the call in
            // question.
            EXPECT_EQ(calls.injected > 0, c.fault.step != Step::None ||
                                              c.fault.replaceFailures > 0 ||
                                              c.fault.folderFlushError != 0);

            const auto textOf = [&] {
                if (GetFileAttributesA(ConfigPath().c_str()) == INVALID_FILE_ATTRIBUTES) {
                    return Text::Missing;
                }
                const std::string bytes = folder.Read("game.ini");
                // A value outside the enumerators marks a mixed or cut text. It equals no expected
                // value, so the comparison fails.
                return bytes == before ? Text::Former : bytes == after ? Text::New : Text(-1);
            };
            const Text now = textOf();
            // Taken before the next start, which clears these names away.
            std::vector<std::string> left = folder.Entries();
            left.erase(std::remove_if(
                           left.begin(), left.end(),
                           [](const std::string& n) { return n == "Tavrel" || n == "game.ini"; }),
                       left.end());
            EXPECT_EQ(now, c.now);
            EXPECT_EQ(left, c.leftBeside);

            // A new object on the plain system calls plays the next start of the tool.
            // LoadDescriptor alone is enough, as putting the folder right is part of it.
            SaveLocationFiles next;
            EXPECT_TRUE(next.LoadDescriptor(ExePath()));
            const Text afterNext = textOf();
            const bool clean = folder.Entries() == std::vector<std::string>{"Tavrel", "game.ini"};
            EXPECT_EQ(afterNext, c.afterNextStart);
            EXPECT_TRUE(clean);
            std::string leftText;
            // Shortens game.ini.tavrel-new to .tavrel-new for the printed table.
            for (const std::string& n : left) {
                leftText += (leftText.empty() ? "" : " ") + n.substr(n.rfind(".tavrel"));
            }
            std::printf("%-36s %-8s %-13s %-8s %-14s %s%s\n", c.name,
                        lengthens ? "longer" : "shorter",
                        shown == expected ? shownName(c.shown) : "OTHER", nameOf(now),
                        left.empty() ? "-" : leftText.c_str(), nameOf(afterNext),
                        clean ? ", clean" : ", LEFTOVER");
            // The next row writes its own file, so nothing of this outcome carries over.
            DeleteFileA(ConfigPath().c_str());
        }
    }
}

} // namespace
} // namespace savetool

namespace savetool {
namespace {

// The new text takes the file's place with the file's own attributes (Wine's
// replace would drop them), and leaves no other file beside it.
TEST_F(GameFolder, ApplyKeepsTheFilesAttributes) {
    folder.Write("Tavrel", Descriptor);
    folder.Write("game.ini", "a\r\n");
    ASSERT_TRUE(SetFileAttributesA(ConfigPath().c_str(),
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    // What the file system keeps of them (Wine keeps only some).
    const DWORD attributes = GetFileAttributesA(ConfigPath().c_str());
    SaveLocationFiles files;
    Load(files);
    files.Apply(SaveLocation::Documents);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\n" + DataPath + "\r\n");
    // Compared with the attributes read back after they were set, so one that the file system
    // ignores does not count as lost.
    EXPECT_EQ(GetFileAttributesA(ConfigPath().c_str()), attributes);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel", "game.ini"}));
}

// Every set of names a cut-off rewrite can leave, put right by the next load:
// the unfinished text (.tavrel-part) is never trusted; beside the file, the
// other names go; without the file, the former text (.tavrel-old) comes back,
// or else the complete new text (.tavrel-new) becomes the file.
TEST_F(GameFolder, TheNextLoadPutsRightWhatACutOffRewriteLeft) {
    // Four different texts, so the bytes found afterwards tell which name they came from. The
    // unfinished one breaks off inside the data path line.
    const std::string file = "file\r\n";
    const std::string former = "former\r\n";
    const std::string complete = "new\r\n" + DataPath + "\r\n";
    const std::string unfinished = "new\r\ndatapa";
    // The flags say which of the four names exist before the load.
    struct Case {
        const char* left;
        bool fileThere, partThere, newThere, oldThere;
        const std::string* expected; // game.ini afterwards; null: none, nothing loaded
    };
    // The former text wins over the complete new one when both are there without the file, which
    // matches a replace that stopped halfway. An unfinished text by itself yields no file.
    const Case cases[] = {
        {"file, .tavrel-part", true, true, false, false, &file},
        {"file, .tavrel-new", true, false, true, false, &file},
        {"file, .tavrel-old", true, false, false, true, &file},
        {"file and all three", true, true, true, true, &file},
        {".tavrel-new", false, false, true, false, &complete},
        {".tavrel-part, .tavrel-new", false, true, true, false, &complete},
        {".tavrel-old", false, false, false, true, &former},
        {".tavrel-new, .tavrel-old", false, false, true, true, &former},
        {"all three", false, true, true, true, &former},
        {".tavrel-part", false, true, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        folder.Write("Tavrel", Descriptor);
        if (c.fileThere) {
            folder.Write("game.ini", file);
        }
        if (c.partThere) {
            folder.Write("game.ini.tavrel-part", unfinished);
        }
        if (c.newThere) {
            folder.Write("game.ini.tavrel-new", complete);
        }
        if (c.oldThere) {
            folder.Write("game.ini.tavrel-old", former);
        }
        SaveLocationFiles files;
        // LoadDescriptor both tidies the folder and looks for the file, in that order: with
        // .tavrel-new alone it can succeed only after the rename.
        EXPECT_EQ(files.LoadDescriptor(ExePath()), c.expected != nullptr);
        if (c.expected != nullptr) {
            EXPECT_EQ(folder.Read("game.ini"), *c.expected);
            EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel", "game.ini"}));
        } else {
            // The unfinished text is removed even when the load ends without a configuration file.
            EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Tavrel"});
        }
        // Clears the file for the next row. In the last row there is none, and the failed delete
        // does not matter.
        DeleteFileA(ConfigPath().c_str());
    }
}

// Names that Windows maps to devices are no configuration file: the open error,
// at once, where opening the device could block for good.
TEST_F(GameFolder, ADeviceNameIsRefusedWithTheOpenError) {
    // The last entry covers a device name with an extension, which Windows can map to the device
    // just the same.
    for (const std::string device : {"COM1", "NUL", "CON", "LPT1", "nul.ini"}) {
        SCOPED_TRACE(device);
        folder.Write("Tavrel", "a\r\n" + device + "\r\nc\r\n" + DataPath + "\r\n");
        SaveLocationFiles files;
        // Whether a directory search finds a device is the system's business;
        // when it does, reading it must fail.
        if (files.LoadDescriptor(ExePath())) {
            // The descriptor may be accepted, but reading has to end in the ordinary open error
            // and not in a wait on the device.
            EXPECT_EQ(MessageOf<EFOpenError>([&] { files.LoadConfiguration(); }),
                      OpenMessage(folder.Path() + device));
        }
    }
    // The same rule holds when Apply reads the file afresh.
    EXPECT_EQ(MessageOf<EFOpenError>(
                  [&] { ReadFileBytes(platform::FileCalls::System(), folder.Path() + "COM1"); }),
              OpenMessage(folder.Path() + "COM1"));
}

} // namespace
} // namespace savetool
