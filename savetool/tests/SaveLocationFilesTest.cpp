// SaveLocationFiles on real files under the system's file API.
#include "Errors.h"
#include "SaveLocationFiles.h"
#include "TempFolder.h"
#include "TextFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace savetool {
namespace {

using TempFolder = testsupport::AnsiTempFolder;

const std::string DataPath = "datapath=$(personalpath)/Kelvara/Sarneth/";
const std::string Descriptor =
    "Sarneth\r\ngame.ini\r\nMy Documents\\Kelvara\\Sarneth\r\n" + DataPath + "\r\n";

// A game folder holding the tool's descriptor and a configuration file.
class GameFolder : public ::testing::Test {
protected:
    explicit GameFolder(const std::string& leaf = "Title") : folder(leaf) {}

    std::string ExePath() const { return folder.Path() + exeName + ".exe"; }
    std::string ConfigPath() const { return folder.Path() + "game.ini"; }

    // A unit loaded on the folder's descriptor, as the window loads it.
    SaveLocation Load(SaveLocationFiles& files) {
        EXPECT_TRUE(files.LoadDescriptor(ExePath()));
        return files.LoadConfiguration();
    }

    template <class Error> std::wstring MessageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& e) {
            return e.Message();
        }
        return L"(nothing raised)";
    }

    std::wstring OpenMessage(const std::string& path) {
        return L"ファイル " + AnsiToWide(path) + L" は開けません";
    }
    std::wstring CreateMessage(const std::string& path) {
        return L"ファイル " + AnsiToWide(path) + L" を作成できません";
    }

    TempFolder folder;
    std::string exeName = "Tavrel";
};

struct DescriptorCase {
    const char* name;
    std::string descriptor;
    bool loads;
};

TEST_F(GameFolder, DescriptorNeedsFourLinesAndAnExistingConfigurationFile) {
    folder.Write("game.ini", "");
    folder.Write("save.ini", "");
    folder.MakeFolder("sub");
    folder.MakeFolder("dir.ini");
    folder.Write("sub\\game.ini", "");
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
        EXPECT_FALSE(files.CanApply()) << c.name;
    }
}

TEST_F(GameFolder, NoDescriptorOrADescriptorFolderLoadsNothing) {
    folder.Write("game.ini", "");
    SaveLocationFiles files;
    EXPECT_FALSE(files.LoadDescriptor(ExePath()));
    folder.MakeFolder("Tavrel");
    EXPECT_FALSE(files.LoadDescriptor(ExePath()));
}

TEST_F(GameFolder, LoadsCaptionAndLocationInForce) {
    folder.Write("Tavrel", Descriptor);
    folder.Write("game.ini", "[x]\r\ndatapath=somewhere\r\n");
    SaveLocationFiles files;
    ASSERT_TRUE(files.LoadDescriptor(ExePath()));
    EXPECT_EQ(files.DocumentsCaption(), "My Documents\\Kelvara\\Sarneth");
    EXPECT_FALSE(files.CanApply());
    EXPECT_EQ(files.LoadConfiguration(), SaveLocation::Documents);
    EXPECT_TRUE(files.CanApply());

    folder.Write("game.ini", "[x]\r\n Datapath=somewhere\r\n");
    SaveLocationFiles other;
    EXPECT_EQ(Load(other), SaveLocation::InstallFolder);
}

TEST_F(GameFolder, ApplyRewritesOnlyTheFirstDataPathLineEachTime) {
    folder.Write("Tavrel", Descriptor);
    folder.Write("game.ini", "a\ndatapath=1\nb\rdatapath=2");
    SaveLocationFiles files;
    EXPECT_EQ(Load(files), SaveLocation::Documents);

    files.Apply(SaveLocation::InstallFolder);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\nb\r\ndatapath=2\r\n");
    SaveLocationFiles reloaded;
    EXPECT_EQ(Load(reloaded), SaveLocation::Documents);

    files.Apply(SaveLocation::Documents);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\nb\r\n" + DataPath + "\r\n");
    files.Apply(SaveLocation::Documents);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\nb\r\n" + DataPath + "\r\n");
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
    folder.Write("game.ini", "b\r\ndatapath=x\r\n\0\x01\xFF tail"s);
    files.Apply(SaveLocation::Documents);
    EXPECT_EQ(folder.Read("game.ini"), "b\r\n" + DataPath + "\r\n\0\x01\xFF tail"s);
}

// ソフト: the first character's second byte is a backslash.
const std::string Soft = "\x83\x5C\x83\x74\x83\x67";

class JapaneseGameFolder : public GameFolder {
protected:
    JapaneseGameFolder() : GameFolder(Soft) { exeName = Soft; }
};

// The tool renamed ソフト.exe in a folder ソフト: neither the folder nor the
// descriptor's name may be cut inside ソ.
TEST_F(JapaneseGameFolder, PathRulesSkipTrailBytes) {
    ASSERT_EQ(GetACP(), 932u) << "the tests run with the Japanese ANSI code page";
    folder.Write(Soft, Descriptor);
    folder.Write("game.ini", "");
    SaveLocationFiles files;
    EXPECT_EQ(Load(files), SaveLocation::InstallFolder);
    files.Apply(SaveLocation::Documents);
    EXPECT_EQ(folder.Read("game.ini"), DataPath + "\r\n");
}

TEST_F(GameFolder, FilesHeldForWritingCannotBeRead) {
    folder.Write("Tavrel", Descriptor);
    folder.Write("game.ini", "a\r\n");
    const auto holdForWriting = [&](const std::string& path) {
        return unique_handle(CreateFileA(path.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
    };
    {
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
        EXPECT_FALSE(files.CanApply());
    }
    EXPECT_EQ(files.LoadConfiguration(), SaveLocation::InstallFolder);
    {
        const auto held = holdForWriting(ConfigPath());
        EXPECT_EQ(MessageOf<EFOpenError>([&] { files.Apply(SaveLocation::Documents); }),
                  OpenMessage(ConfigPath()));
    }
    EXPECT_EQ(folder.Read("game.ini"), "a\r\n");
    EXPECT_TRUE(files.CanApply());
}

TEST_F(GameFolder, ConfigurationFileGoneAfterTheLoad) {
    folder.Write("Tavrel", Descriptor);
    folder.Write("game.ini", "a\r\n");
    SaveLocationFiles files;
    Load(files);
    ASSERT_TRUE(DeleteFileA(ConfigPath().c_str()));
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
        ASSERT_EQ(GetFileAttributesA(ConfigPath().c_str()) & attribute, attribute);
        EXPECT_EQ(MessageOf<EFCreateError>([&] { files.Apply(SaveLocation::InstallFolder); }),
                  CreateMessage(ConfigPath()))
            << attribute;
        EXPECT_EQ(GetFileAttributesA(ConfigPath().c_str()) & attribute, attribute);
        ASSERT_TRUE(SetFileAttributesA(ConfigPath().c_str(), FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(folder.Read("game.ini"), before);
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel", "game.ini"}));

    files.Apply(SaveLocation::InstallFolder);
    EXPECT_EQ(folder.Read("game.ini"), "a\r\n");
}

// Fails one step of Apply once it is armed, after doing part of the step for
// real where the step is a write, as a full disk does.
class FailingCalls : public FileCalls {
public:
    enum class Step {
        OpenToRead,
        Hold,
        ReadBack,
        CreatePending,
        ShortWrite,
        FailedWrite,
        Flush,
        SetAttributes,
        Replace,
    };
    explicit FailingCalls(Step step) : step(step) {}

    HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) override {
        const Step kind = disposition == CREATE_ALWAYS ? Step::CreatePending
                          : share == 0                ? Step::Hold
                                                      : Step::OpenToRead;
        held = held || kind == Step::Hold;
        if (Due(kind)) {
            Fail(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        return FileCalls::Open(path, access, share, disposition);
    }
    BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* done) override {
        if (held && Due(Step::ReadBack)) {
            return Fail(ERROR_READ_FAULT);
        }
        return FileCalls::Read(file, buffer, size, done);
    }
    BOOL Write(HANDLE file, const void* buffer, DWORD size, DWORD* done) override {
        if (Due(Step::ShortWrite)) {
            failed = true;
            return FileCalls::Write(file, buffer, size / 2, done);
        }
        if (Due(Step::FailedWrite)) {
            FileCalls::Write(file, buffer, size / 2, done);
            return Fail(ERROR_DISK_FULL);
        }
        return FileCalls::Write(file, buffer, size, done);
    }
    BOOL Flush(HANDLE file) override {
        return Due(Step::Flush) ? Fail(ERROR_DISK_FULL) : FileCalls::Flush(file);
    }
    BOOL SetAttributes(const char* path, DWORD attributes) override {
        return Due(Step::SetAttributes) ? Fail(ERROR_ACCESS_DENIED)
                                        : FileCalls::SetAttributes(path, attributes);
    }
    BOOL Replace(const char* replaced, const char* replacement) override {
        return Due(Step::Replace) ? Fail(ERROR_UNABLE_TO_REMOVE_REPLACED)
                                  : FileCalls::Replace(replaced, replacement);
    }

    bool armed = false;
    bool failed = false;

private:
    bool Due(Step candidate) const { return armed && !failed && step == candidate; }
    BOOL Fail(DWORD error) {
        failed = true;
        SetLastError(error);
        return FALSE;
    }
    Step step;
    bool held = false;
};

// Every step of Apply made to fail in turn: the configuration file keeps every
// byte and its place, nothing else appears, and the player is shown the error of
// that step. Prints the campaign's table.
TEST_F(GameFolder, FaultAtAnyStepLeavesTheFileByteForByte) {
    using Step = FailingCalls::Step;
    enum class Shown { Open, Create, Write };
    struct Case {
        const char* name;
        Step step;
        Shown shown;
    };
    const Case cases[] = {
        {"open to read", Step::OpenToRead, Shown::Open},
        {"hold (exclusive open)", Step::Hold, Shown::Create},
        {"read under the hold", Step::ReadBack, Shown::Open},
        {"create the new text's file", Step::CreatePending, Shown::Create},
        {"short write", Step::ShortWrite, Shown::Write},
        {"failed write", Step::FailedWrite, Shown::Write},
        {"flush", Step::Flush, Shown::Write},
        {"set attributes", Step::SetAttributes, Shown::Create},
        {"replace", Step::Replace, Shown::Create},
    };
    // Longer and shorter new texts: both the old length and the old bytes must return.
    const std::string longer(3000, 'x');
    const std::string shorter = "datapath=old\r\n" + std::string(3000, 'y');
    std::printf("%-28s %-8s %-30s %s\n", "step", "text", "error shown", "file");
    for (const Case& c : cases) {
        for (const std::string& before : {longer, shorter}) {
            folder.Write("Tavrel", Descriptor);
            folder.Write("game.ini", before);
            FailingCalls calls(c.step);
            SaveLocationFiles files(calls);
            Load(files);
            calls.armed = true;
            std::wstring shown = L"(nothing raised)";
            try {
                files.Apply(before == longer ? SaveLocation::Documents
                                             : SaveLocation::InstallFolder);
            } catch (const EStreamError& e) {
                shown = e.Message();
            }
            const std::wstring expected = c.shown == Shown::Open ? OpenMessage(ConfigPath())
                                          : c.shown == Shown::Create
                                              ? CreateMessage(ConfigPath())
                                              : L"ストリームへの書き込みエラー";
            const bool unchanged =
                folder.Read("game.ini") == before &&
                folder.Entries() == std::vector<std::string>{"Tavrel", "game.ini"};
            EXPECT_TRUE(calls.failed) << c.name;
            EXPECT_EQ(shown, expected) << c.name;
            EXPECT_TRUE(unchanged) << c.name;
            EXPECT_TRUE(files.CanApply()) << c.name;
            std::printf("%-28s %-8s %-30s %s\n", c.name, before == longer ? "longer" : "shorter",
                        c.shown == Shown::Open     ? "open error"
                        : c.shown == Shown::Create ? "create error"
                                                   : "write error",
                        unchanged ? "unchanged" : "CHANGED");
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
    EXPECT_EQ(GetFileAttributesA(ConfigPath().c_str()), attributes);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel", "game.ini"}));
}

// What a killed rewrite can leave, put right by the next load: an unfinished new
// text beside the file goes; a complete one whose file went in the cut-off
// replace becomes the file.
TEST_F(GameFolder, TheNextLoadPutsRightWhatAKilledRewriteLeft) {
    const std::string pending = "game.ini.tavrel-new";
    struct Case {
        const char* name;
        bool configThere;
        std::string expected; // game.ini afterwards
        SaveLocation inForce;
    };
    const Case cases[] = {
        {"file and an unfinished new text", true, "a\r\n", SaveLocation::InstallFolder},
        {"only the new text", false, "a\r\n" + DataPath + "\r\n", SaveLocation::Documents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("Tavrel", Descriptor);
        if (c.configThere) {
            folder.Write("game.ini", "a\r\n");
        }
        folder.Write(pending, "a\r\n" + DataPath + "\r\n");
        SaveLocationFiles files;
        EXPECT_EQ(Load(files), c.inForce);
        EXPECT_EQ(folder.Read("game.ini"), c.expected);
        EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel", "game.ini"}));
        DeleteFileA(ConfigPath().c_str());
    }
}

// Names that Windows maps to devices are no configuration file: the open error,
// at once, where opening the device could block for good.
TEST_F(GameFolder, ADeviceNameIsRefusedWithTheOpenError) {
    for (const std::string device : {"COM1", "NUL", "CON", "LPT1", "nul.ini"}) {
        SCOPED_TRACE(device);
        folder.Write("Tavrel", "a\r\n" + device + "\r\nc\r\n" + DataPath + "\r\n");
        SaveLocationFiles files;
        // Whether a directory search finds a device is the system's business;
        // when it does, reading it must fail.
        if (files.LoadDescriptor(ExePath())) {
            EXPECT_EQ(MessageOf<EFOpenError>([&] { files.LoadConfiguration(); }),
                      OpenMessage(folder.Path() + device));
        }
    }
    // The same rule holds when Apply reads the file afresh.
    EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadFileBytes(FileCalls::System(), folder.Path() + "COM1"); }),
              OpenMessage(folder.Path() + "COM1"));
}

} // namespace
} // namespace savetool
