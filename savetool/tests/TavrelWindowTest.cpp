// Tavrel driven as a player drives it: the built Tavrel.exe is copied into a
// fresh game folder, started, and given keys, clicks and close requests; the
// test reads its window, its message boxes, the configuration file and its exit
// code. Tavrel.exe is found beside this test's executable.
#include "FormMainIds.h"
#include "MessageBoxes.h"
#include "TempFolder.h"
#include "UiDriver.h"
#include "Handles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <optional>
#include <ostream>

namespace savetool {
namespace {

using testsupport::Ansi;
using testsupport::Wide;
using TempFolder = testsupport::AnsiTempFolder;
using uidriver::BoxIcon;
using uidriver::Process;
using platform::SelectInto;
using platform::TakeWindowDC;
using platform::unique_handle;
using platform::unique_hfont;
using platform::unique_hkey;

// The caption expected on the form, on its hidden owner window and on the message boxes.
// AwaitWindow also finds the form by it, so a changed title shows up first as "no main window".
const std::wstring Title = L"セーブデータ場所設定ツール";
// The text rbPath1 has until a descriptor is read. It differs from DocumentsCaption, which reaches
// the window only through the descriptor, so the text alone tells whether the descriptor was taken
// over.
const std::wstring LayoutCaption = L"マイドキュメント\\Kelvara\\[作品名]";
const std::wstring DocumentsCaption = L"マイドキュメント\\Kelvara\\Sarneth";
const std::wstring Changed = L"変更しました";
// Used in two places that must agree: as the fourth line of the descriptor, and as the line in
// game.ini whose presence means the documents choice. A game.ini without it stands for the install
// folder.
const std::string DataPath = "datapath=$(personalpath)/Kelvara/Sarneth/";
// The first start in a fresh Wine prefix builds font caches and takes seconds.
constexpr DWORD StartTimeout = 60000;
// How long an expected change of the window may take to show.
constexpr DWORD ChangeTimeout = 3000;

// Builds a complete descriptor of four CRLF lines: a name, the configuration file, the caption for
// rbPath1 and the DataPath line. The caption is converted by Ansi because the file holds bytes,
// not wide characters. Passing a `config` that does not exist in the folder gives a well-formed
// descriptor that still cannot be loaded.
std::string Descriptor(const std::wstring& caption, const std::string& config = "game.ini") {
    return "Sarneth\r\n" + config + "\r\n" + Ansi(caption) + "\r\n" + DataPath + "\r\n";
}

// Sets the screen density that Wine programs read when they start, and puts the
// former setting back: the prefix is shared with the tests that follow.
class ScreenDensity {
public:
    // Has to be constructed before the program under test is started, since the density is read at
    // the start. If the key cannot be opened, the test is marked as failed but goes on, and key_
    // stays empty so that the destructor touches nothing.
    explicit ScreenDensity(DWORD pixelsPerInch) {
        HKEY key = nullptr;
        // Opens the key, or creates it where the prefix has none yet. The query right is for
        // reading the former value; the set right covers both writing and deleting the value.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot open the density setting";
            return;
        }
        key_.reset(key);
        DWORD type = 0;
        // The size is passed in as the capacity of former_, four bytes, and comes back as the
        // length read. former_ counts only when hadFormer_ is true, that is, when the read
        // succeeded and the value is a REG_DWORD.
        DWORD size = sizeof former_;
        hadFormer_ = RegQueryValueExW(key_.get(), Value, nullptr, &type,
                                      reinterpret_cast<BYTE*>(&former_), &size) == ERROR_SUCCESS &&
                     type == REG_DWORD;
        Set(pixelsPerInch);
    }
    // Runs the restore while key_ is still open, because members are destroyed after this body.
    // Where there was no former value, the value is deleted and not set to 0, so that the setting
    // is absent again.
    ~ScreenDensity() {
        if (!key_) {
            return;
        }
        if (hadFormer_) {
            Set(former_);
        } else {
            RegDeleteValueW(key_.get(), Value);
        }
    }
    ScreenDensity(const ScreenDensity&) = delete;
    ScreenDensity& operator=(const ScreenDensity&) = delete;

private:
    static constexpr const wchar_t* Value = L"LogPixels";

    void Set(DWORD pixelsPerInch) {
        EXPECT_EQ(RegSetValueExW(key_.get(), Value, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&pixelsPerInch),
                                 sizeof pixelsPerInch),
                  ERROR_SUCCESS);
    }

    unique_hkey key_;
    DWORD former_ = 0;
    bool hadFormer_ = false;
};

// With this variable set, this test program is a probe and nothing else: it
// exits at once, before any test, with the density that a program started now
// gets, one that is not DPI-aware, as Tavrel. That is the density set on
// Wine 8; where the system scales the windows of such programs (Windows, and
// Wine 10) it is 96, and the window is stretched to the density set.
constexpr const wchar_t* DensityProbe = L"TAVREL_TEST_DENSITY_PROBE";
// The initialiser of this namespace-scope constant runs before main, which is what lets the probe
// finish before any test starts. In the probe the lambda never returns, as ExitProcess ends the
// process inside it. In a normal run the constant is false and nobody reads it, hence
// maybe_unused.
[[maybe_unused]] const bool isDensityProbe = [] {
    // With no buffer and size 0 the call returns the size needed, terminator included, so even an
    // empty variable gives at least 1. A result of 0 means that the variable is not set.
    if (GetEnvironmentVariableW(DensityProbe, nullptr, 0) == 0) {
        return false;
    }
    const auto screen = TakeWindowDC(nullptr);
    // The exit code carries the answer to the parent: a density of 120 ends the probe with code
    // 120, which FreshProgramDensity reads.
    ExitProcess(static_cast<UINT>(GetDeviceCaps(screen.get(), LOGPIXELSY)));
}();

// The density a program started now gets, from the probe above.
DWORD FreshProgramDensity(const std::wstring& folder) {
    wchar_t self[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    // The variable is set in this process for the child to inherit, and removed directly after the
    // start. Left in place, it would turn any later start of this test program from here into a
    // probe as well.
    SetEnvironmentVariableW(DensityProbe, L"1");
    Process probe = Process::Start(self, folder);
    SetEnvironmentVariableW(DensityProbe, nullptr);
    // Without an exit code the result is 0. That matches neither the density set nor 96, so the
    // check in the layout test fails and does not go on with a wrong scale.
    return probe.WaitForExit().value_or(0);
}

// Called once for each font reported by EnumFontFamiliesExW. `faces` is the address of the
// caller's set, passed through as LPARAM; the set also drops a face reported more than once.
int CALLBACK NoteJapaneseFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM faces) {
    if (font->lfFaceName[0] != L'@') { // vertical-writing variants
        reinterpret_cast<std::set<std::wstring>*>(faces)->insert(font->lfFaceName);
    }
    // A return value other than 0 keeps the enumeration going; 0 would stop it at the first face.
    return 1;
}

// The text heights of every installed Japanese face at a character height of
// `fontHeight` pixels, measured in this process.
std::set<int> JapaneseTextHeights(int fontHeight) {
    const auto screen = TakeWindowDC(nullptr);
    LOGFONTW wanted{};
    // With the face name left empty, the charset is the only filter, so the enumeration covers the
    // faces that support Japanese.
    wanted.lfCharSet = SHIFTJIS_CHARSET;
    std::set<std::wstring> faces;
    EnumFontFamiliesExW(screen.get(), &wanted, NoteJapaneseFace, reinterpret_cast<LPARAM>(&faces),
                        0);
    std::set<int> heights;
    for (const std::wstring& face : faces) {
        LOGFONTW font{};
        // A negative height asks for the character height without internal leading; a positive one
        // would mean the whole cell. The tmHeight read below is the cell height, so it can be
        // larger than `fontHeight`, and it can differ from face to face. That is why a set is
        // returned and not one number.
        font.lfHeight = -fontHeight;
        font.lfCharSet = SHIFTJIS_CHARSET;
        lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
        const unique_hfont created(CreateFontIndirectW(&font));
        // Declared after `created` and therefore destroyed before it in each pass. A font must not
        // be deleted while it is still selected into a device context.
        const auto selected = SelectInto(screen.get(), created.get());
        TEXTMETRICW metrics{};
        GetTextMetricsW(screen.get(), &metrics);
        heights.insert(static_cast<int>(metrics.tmHeight));
    }
    return heights;
}

// What the player can see of the window's state, compared as a whole so that a
// failure shows every difference at once.
struct WindowState {
    // The order of the fields matters: Expected, State and the step tables fill this struct by
    // position. A new field has to be added there, in operator== and in PrintTo; one forgotten in
    // operator== would never make a test fail.
    std::wstring documentsText;
    bool documents = false;     // rbPath1 checked
    bool installFolder = false; // rbPath2 checked
    bool caution1 = false;
    bool caution2 = false;
    bool okEnabled = false;
    int focus = 0; // control id; 0 for none or the form itself

    bool operator==(const WindowState& o) const {
        return documentsText == o.documentsText && documents == o.documents &&
               installFolder == o.installFolder && caution1 == o.caution1 &&
               caution2 == o.caution2 && okEnabled == o.okEnabled && focus == o.focus;
    }
};

// GoogleTest finds this function through the namespace of WindowState and uses it in failure
// messages. Without it, a mismatch would be printed as raw bytes.
void PrintTo(const WindowState& s, std::ostream* os) {
    *os << "{rbPath1 \"" << uidriver::Utf8(s.documentsText) << "\""
        << (s.documents ? " checked" : "") << (s.installFolder ? ", rbPath2 checked" : "")
        << ", cautions " << (s.caution1 ? "shown" : "hidden") << "/"
        << (s.caution2 ? "shown" : "hidden") << ", btnOK " << (s.okEnabled ? "enabled" : "disabled")
        << ", focus " << s.focus << "}";
}

enum class Start { NotLoaded, Documents, InstallFolder };

// The complete state that a start must lead to. `caption` has no effect for NotLoaded, because the
// window then keeps its layout text. In that state neither choice is checked and btnOK is
// disabled, and the focus is expected on btnCancel.
WindowState Expected(Start start, const std::wstring& caption = DocumentsCaption) {
    switch (start) {
    case Start::NotLoaded:
        return {LayoutCaption, false, false, false, false, false, IdBtnCancel};
    case Start::Documents:
        return {caption, true, false, false, false, true, IdRbPath1};
    case Start::InstallFolder:
        break;
    }
    return {caption, false, true, true, true, true, IdRbPath2};
}

// A game folder holding a copy of Tavrel.exe, and the running Tavrel.
class TavrelWindow : public ::testing::Test {
protected:
    TavrelWindow() : folder("Sarneth") {}

    std::string ConfigPath() const { return folder.Path() + "game.ini"; }

    // Writes the descriptor and configuration file for a start state.
    void Prepare(Start start, const std::wstring& caption = DocumentsCaption) {
        // The two loaded states get the same descriptor and differ only in the DataPath line of
        // game.ini. NotLoaded writes nothing at all, so a test that needs a file in that state has
        // to write it itself.
        switch (start) {
        case Start::NotLoaded:
            break;
        case Start::Documents:
            folder.Write("Tavrel", Descriptor(caption));
            folder.Write("game.ini", "[system]\r\n" + DataPath + "\r\n");
            break;
        case Start::InstallFolder:
            folder.Write("Tavrel", Descriptor(caption));
            folder.Write("game.ini", "[system]\r\n");
            break;
        }
    }

    // An ASSERT in a helper leaves only the helper, not the test. When the copy fails, `tavrel` is
    // not set, which is why Open looks for a fatal failure before it waits for the window.
    void Launch() {
        const std::wstring exe = Wide(folder.Path()) + L"Tavrel.exe";
        ASSERT_TRUE(CopyFileW((uidriver::FolderOfThisProgram() + L"Tavrel.exe").c_str(),
                              exe.c_str(), FALSE))
            << "Tavrel.exe must be built beside this test";
        tavrel.emplace(Process::Start(exe, Wide(folder.Path())));
    }

    // Waits for the main window to be shown and to give the focus to a control.
    void AwaitWindow() {
        // The window handles stored here belong to this one run of the program, so this method has
        // to be called again after each Launch. Until then the fields hold null or handles of the
        // former run.
        form = tavrel->WaitForWindow(TAVREL_FORM_CLASS, Title.c_str(), StartTimeout);
        ASSERT_NE(form, nullptr) << "no main window";
        gbMain = uidriver::Child(form, IdGbMain);
        // The two choices are children of the group box, not of the form, and so are the caution
        // labels. They are looked up in gbMain for that reason.
        rbPath1 = uidriver::Child(gbMain, IdRbPath1);
        rbPath2 = uidriver::Child(gbMain, IdRbPath2);
        btnOK = uidriver::Child(form, IdBtnOK);
        btnCancel = uidriver::Child(form, IdBtnCancel);
        ASSERT_TRUE(gbMain && rbPath1 && rbPath2 && btnOK && btnCancel) << "controls missing";
        // The window can be visible before a control has the focus, and both the keys and the
        // state comparisons depend on the focus. The result of the wait is not checked here: a
        // focus that never arrives shows up later as focus 0 in a compared state.
        uidriver::WaitUntil([this] {
            HWND focus = uidriver::FocusOf(form);
            return focus != nullptr && focus != form && IsChild(form, focus);
        });
        Settle();
    }

    void Open(Start start, const std::wstring& caption = DocumentsCaption) {
        Prepare(start, caption);
        Launch();
        // HasFatalFailure covers everything in the test so far, not just Launch. An earlier fatal
        // failure therefore also keeps this method from waiting for a window.
        if (!HasFatalFailure()) {
            AwaitWindow();
        }
    }

    // Ends Tavrel and empties the game folder, for the next case of a table.
    void Reset() {
        // The program has to end first, because Windows does not delete an executable that is
        // running. Clearing `form` matters for a message box that comes before the next main
        // window: TakeMessageBox then knows that there is no window to settle.
        tavrel.reset();
        form = nullptr;
        for (const char* name : {"Tavrel.exe", "Tavrel", "game.ini"}) {
            const std::string path = folder.Path() + name;
            // DeleteFileA refuses a read-only file, and a test may have set that attribute on
            // game.ini. Both results are ignored, since on the first pass of a table the files do
            // not exist yet.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    }

    void Settle() { tavrel->Settle(form); }

    // Takes one snapshot without waiting. Focus on the form itself and no focus at all both become
    // 0, so a comparison cannot tell these two apart.
    WindowState State() const {
        HWND focus = uidriver::FocusOf(form);
        return {uidriver::Text(rbPath1),
                uidriver::IsChecked(rbPath1),
                uidriver::IsChecked(rbPath2),
                uidriver::IsShown(uidriver::Child(gbMain, IdLblCaution1)),
                uidriver::IsShown(uidriver::Child(gbMain, IdLblCaution2)),
                uidriver::IsEnabled(btnOK),
                focus == nullptr || focus == form ? 0 : GetDlgCtrlID(focus)};
    }

    // The state once it equals `expected`, or as it is when waiting gives up.
    WindowState StateWhen(const WindowState& expected) const {
        // Returns early on a match and gives up after ChangeTimeout. The state is then read once
        // more, so after a timeout the caller's EXPECT_EQ prints what the window really shows and
        // not merely that a wait failed.
        uidriver::WaitUntil([&] { return State() == expected; }, ChangeTimeout);
        return State();
    }

    // As StateWhen, but for the focus alone, for steps where the rest of the state is compared
    // separately.
    int FocusWhen(int id) const {
        uidriver::WaitUntil([&] { return State().focus == id; }, ChangeTimeout);
        return State().focus;
    }

    // Settles after the key so that the next step does not overtake its handling. A failure to
    // send the key is fatal only to this method; the calling test goes on unless it checks
    // HasFatalFailure.
    void Press(WORD vk, unsigned modifiers = uidriver::NoModifier) {
        ASSERT_TRUE(uidriver::PressKey(form, vk, modifiers)) << "cannot bring Tavrel to the front";
        Settle();
    }

    void ClickOn(HWND control) {
        ASSERT_TRUE(uidriver::Click(control)) << "control hidden or disabled";
        Settle();
    }

    // The message box that Tavrel shows now, read and then dismissed with OK.
    std::optional<uidriver::MessageBoxInfo> TakeMessageBox(DWORD timeoutMs = ChangeTimeout) {
        // A message box keeps its window disabled only while it is open. The form is therefore
        // sampled in a callback handed to the driver; read after the return, when the box has been
        // dismissed, it would say nothing about that time.
        const auto box = uidriver::TakeMessageBox(*tavrel, timeoutMs, nullptr, [this] {
            formEnabledUnderBox = uidriver::IsEnabled(form);
        });
        if (!box) {
            return std::nullopt;
        }
        EXPECT_TRUE(box->closed) << "the message box does not close on OK";
        // `form` is null when the box comes up before the main window, as for a file that cannot
        // be opened at the start. There is nothing to settle then.
        if (form != nullptr) {
            Settle();
        }
        return *box;
    }

    void ExpectNoMessageBox() {
        EXPECT_TRUE(uidriver::ShowsNoMessageBox(*tavrel, form)) << "unexpected message box";
    }

    void Screenshot(const wchar_t* name) {
        EXPECT_TRUE(uidriver::SaveScreenshot(form, uidriver::InWorkingFolder(name)));
    }

    // Members are destroyed in reverse order of declaration, so `folder` has to stay in front of
    // `tavrel`. The other way round, the folder would be removed while its copy of Tavrel.exe is
    // still running.
    TempFolder folder;
    std::optional<Process> tavrel; // ends before the folder is removed
    HWND form = nullptr;
    HWND gbMain = nullptr;
    HWND rbPath1 = nullptr;
    HWND rbPath2 = nullptr;
    HWND btnOK = nullptr;
    HWND btnCancel = nullptr;
    // Starts as true so that a check for a disabled form fails if no box was ever sampled.
    // Afterwards it keeps the value from the last box taken.
    bool formEnabledUnderBox = true;
};

TEST_F(TavrelWindow, WithoutAUsableDescriptorTheWindowShowsTheLayoutAndNothingSelected) {
    struct Case {
        const char* name;
        std::string descriptor; // empty: no descriptor file
    };
    // The same window is expected in all three cases. The last two descriptors do contain
    // DocumentsCaption, yet rbPath1 must keep LayoutCaption: neither the missing fourth line nor
    // the missing configuration file may leave the caption half taken over.
    const Case cases[] = {
        {"no descriptor", ""},
        {"three-line descriptor", "Sarneth\r\ngame.ini\r\n" + Ansi(DocumentsCaption) + "\r\n"},
        {"configuration file missing", Descriptor(DocumentsCaption, "missing.ini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Written in each case, also where no descriptor names it, so that the end of the loop can
        // check that its bytes were left alone.
        folder.Write("game.ini", "[system]\r\n");
        if (!c.descriptor.empty()) {
            folder.Write("Tavrel", c.descriptor);
        }
        Launch();
        ASSERT_NO_FATAL_FAILURE(AwaitWindow());
        EXPECT_EQ(uidriver::Text(form), Title);
        EXPECT_EQ(StateWhen(Expected(Start::NotLoaded)), Expected(Start::NotLoaded));
        ExpectNoMessageBox();
        if (&c == &cases[0]) {
            Screenshot(L"tavrel-not-loaded.bmp");
        }
        // SC_CLOSE is the command that the close box sends. It is posted, not sent, so that the
        // test does not wait inside the call while the program shuts down.
        PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
        // The exit code is optional, and an empty optional equals no number. A program that does
        // not end in time therefore fails here too.
        EXPECT_EQ(tavrel->WaitForExit(), 0u);
        EXPECT_EQ(folder.Read("game.ini"), "[system]\r\n");
    }
}

TEST_F(TavrelWindow, LayoutIsTheDesignScaledToTheTextHeightAtEachScreenDensity) {
    struct Density {
        DWORD pixelsPerInch;
        int fontHeight; // the 12-pixel design font scaled to the density, rounded
        const wchar_t* screenshot;
    };
    // The font heights follow from 12 * density / 96: 12 at 96, 12 * 120 / 96 = 15 at 120 and 12 *
    // 144 / 96 = 18 at 144.
    const Density densities[] = {
        {96, 12, L"tavrel-dpi-96.bmp"},
        {120, 15, L"tavrel-dpi-120.bmp"},
        {144, 18, L"tavrel-dpi-144.bmp"},
    };
    struct Placement {
        // Positions and sizes are those of the design at 96 pixels per inch. They count from the
        // parent: from gbMain where inGroup is true, otherwise from the form's client area.
        int id;
        bool inGroup;
        const wchar_t* className;
        int left, top, width, height; // width 0: a label sized to its text
        std::wstring text;
    };
    const Placement placements[] = {
        {IdLabel3, false, L"Static", 16, 128, 0, 0,
         L"※セーブデータの場所を変更してもそれまでのセーブデータは移動されません。"},
        {IdLabel4, false, L"Static", 24, 144, 0, 0,
         L"必要ならばお手数ですが手作業にてお願いいたします。"},
        {IdGbMain, false, L"Button", 8, 8, 761, 113, L"セーブデータの場所を設定する"},
        {IdLblCaution1, true, L"Static", 48, 72, 0, 0,
         L"※Vista以降のWindowsで インストール先がProgram Filesの場合 "
         L"セーブデータの位置は以下になることに注意してください。"},
        {IdLblCaution2, true, L"Static", 56, 88, 0, 0,
         L"C:\\Users\\[ユーザー名]\\AppData\\Local\\VirtualStore\\Program Files\\Kelvara\\～"},
        {IdRbPath1, true, L"Button", 16, 24, 737, 17, LayoutCaption},
        {IdRbPath2, true, L"Button", 16, 48, 737, 17, L"[インストール先]\\savedata"},
        {IdBtnOK, false, L"Button", 584, 136, 97, 25, L"変更(&X)"},
        {IdBtnCancel, false, L"Button", 688, 136, 75, 25, L"閉じる(&C)"},
    };

    for (const Density& density : densities) {
        SCOPED_TRACE(density.pixelsPerInch);
        Reset();
        // Must stand before Open and live until the end of the pass, because both Tavrel and the
        // probe further down have to start under this setting. Its destructor puts the former
        // density back before the next pass sets its own.
        const ScreenDensity screen(density.pixelsPerInch);
        Open(Start::NotLoaded);
        ASSERT_FALSE(HasFatalFailure());
        ClickOn(rbPath2); // shows the caution lines, the widest texts
        ASSERT_TRUE(uidriver::IsShown(uidriver::Child(gbMain, IdLblCaution1)));

        // The density Tavrel gets: the one set, or 96 where the system scales
        // the window instead, whose layout is then the design's at 96.
        const DWORD windowDensity = FreshProgramDensity(Wide(folder.Path()));
        ASSERT_TRUE(windowDensity == density.pixelsPerInch || windowDensity == 96)
            << "a program started now gets " << windowDensity << " pixels per inch";
        // With 144 set and 144 received, the font height is 18. With 144 set but 96 received, it
        // is 12, and the window is checked against the same numbers as in the first row.
        const int fontHeight = windowDensity == density.pixelsPerInch ? density.fontHeight : 12;

        // The text height comes from this process's own fonts: the height of a
        // Japanese face at the density's font height. A label is sized to its
        // text by the window, so its height tells which of them the window uses
        // should installed faces differ; it never comes from the layout's scale.
        const std::set<int> heights = JapaneseTextHeights(fontHeight);
        const RECT label3 = uidriver::RectInParent(uidriver::Child(form, IdLabel3));
        const int textHeight = label3.bottom - label3.top;
        ASSERT_EQ(heights.count(textHeight), 1u)
            << "Label3 is " << textHeight << " high; Japanese text here is "
            << ::testing::PrintToString(heights);
        // The layout is expected to follow the measured text height, not the density itself. A
        // text height of 15 gives 15 / 12 = 1.25, so the client width should be 777 * 1.25 =
        // 971.25. With the tolerance of 1, both 971 and 972 pass, which allows for either way of
        // rounding.
        const double scale = textHeight / 12.0;
        const auto scaled = [scale](int design) { return design * scale; };

        const SIZE client = uidriver::ClientSize(form);
        std::printf("%lu pixels per inch (the window's %lu): text height %d, client %ld x %ld\n",
                    density.pixelsPerInch, windowDensity, textHeight, client.cx, client.cy);
        EXPECT_NEAR(client.cx, scaled(777), 1);
        EXPECT_NEAR(client.cy, scaled(168), 1);

        for (const Placement& p : placements) {
            SCOPED_TRACE(p.id);
            HWND control = uidriver::Child(p.inGroup ? gbMain : form, p.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(uidriver::ClassName(control), p.className);
            EXPECT_EQ(uidriver::Utf8(uidriver::Text(control)), uidriver::Utf8(p.text));
            const RECT r = uidriver::RectInParent(control);
            EXPECT_NEAR(r.left, scaled(p.left), 1);
            EXPECT_NEAR(r.top, scaled(p.top), 1);
            // A label has no design size. Its width depends on the font and is not compared here,
            // but its height must equal the text height exactly, without the tolerance used for
            // scaled numbers.
            if (p.width != 0) {
                EXPECT_NEAR(r.right - r.left, scaled(p.width), 1);
                EXPECT_NEAR(r.bottom - r.top, scaled(p.height), 1);
            } else {
                EXPECT_EQ(r.bottom - r.top, textHeight);
            }
        }

        // Nothing is cut off or drawn over: the caution lines end inside the
        // group box, the notes clear the buttons.
        const SIZE group = uidriver::ClientSize(gbMain);
        for (int id : {IdLblCaution1, IdLblCaution2}) {
            const RECT r = uidriver::RectInParent(uidriver::Child(gbMain, id));
            EXPECT_LE(r.right, group.cx) << "caution line " << id << " cut off";
            EXPECT_LE(r.bottom, group.cy) << "caution line " << id << " cut off";
        }
        for (int note : {IdLabel3, IdLabel4}) {
            for (int button : {IdBtnOK, IdBtnCancel}) {
                const RECT a = uidriver::RectInParent(uidriver::Child(form, note));
                const RECT b = uidriver::RectInParent(uidriver::Child(form, button));
                RECT overlap;
                // Rectangles that only touch do not count as an intersection. At 96 with text 12
                // high, Label3 spans 128 to 140 and Label4 144 to 156, both within the height of
                // the buttons, 136 to 161. Only the right ends of the notes, which must not pass
                // 584, keep them clear of btnOK.
                EXPECT_FALSE(IntersectRect(&overlap, &a, &b))
                    << "note " << note << " overlaps button " << button;
            }
        }
        Screenshot(density.screenshot);

        // Ownership, frame and button types do not depend on the density, so they are checked in
        // one pass only.
        if (density.pixelsPerInch == 96) {
            // The hidden application window owns the form and carries the title.
            HWND owner = GetWindow(form, GW_OWNER);
            ASSERT_NE(owner, nullptr);
            EXPECT_EQ(uidriver::ClassName(owner), TAVREL_APPLICATION_CLASS);
            EXPECT_EQ(uidriver::Text(owner), Title);
            EXPECT_FALSE(uidriver::IsShown(owner));

            // A fixed frame with a caption and a close box only.
            const LONG_PTR style = uidriver::Style(form);
            // WS_CAPTION consists of two bits, and one of them alone is WS_BORDER. The whole mask
            // is compared because a test for non-zero would accept a window with just a border.
            EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
            EXPECT_TRUE(style & WS_SYSMENU);
            EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

            // The button type is a number in the low bits of the style, not a set of flags, so it
            // has to be masked out and compared as a whole. BS_RADIOBUTTON, unlike
            // BS_AUTORADIOBUTTON, does not change its check mark by itself on a click; the program
            // has to do that.
            const auto type = [](HWND w) { return uidriver::Style(w) & BS_TYPEMASK; };
            EXPECT_EQ(type(gbMain), BS_GROUPBOX);
            EXPECT_EQ(type(rbPath1), BS_RADIOBUTTON);
            EXPECT_EQ(type(rbPath2), BS_RADIOBUTTON);
            EXPECT_EQ(type(btnOK), BS_PUSHBUTTON);
            EXPECT_EQ(type(btnCancel), BS_PUSHBUTTON);
        }
    }
    Reset();
}

TEST_F(TavrelWindow, ALoadedStartSelectsTheChoiceInForce) {
    // Only game.ini differs between these two starts, so the selected choice shows that the
    // program read that file.
    const std::pair<Start, const wchar_t*> cases[] = {
        {Start::Documents, L"tavrel-documents.bmp"},
        {Start::InstallFolder, L"tavrel-install-folder.bmp"},
    };
    for (const auto& [start, shot] : cases) {
        SCOPED_TRACE(uidriver::Utf8(shot));
        Reset();
        Open(start);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(StateWhen(Expected(start)), Expected(start));
        ExpectNoMessageBox();
        Screenshot(shot);
    }
}

TEST_F(TavrelWindow, ClicksInTheNotLoadedWindowMoveTheCautionsButNeverEnableConfirming) {
    Open(Start::NotLoaded);
    ASSERT_FALSE(HasFatalFailure());
    // Built after Open because the rows hold window handles. Each row starts from the result of
    // the one before. The repeated clicks show that a second click does not undo a choice, and
    // okEnabled is false in each row although a choice is checked.
    const std::pair<HWND, WindowState> steps[] = {
        {rbPath2, {LayoutCaption, false, true, true, true, false, IdRbPath2}},
        {rbPath2, {LayoutCaption, false, true, true, true, false, IdRbPath2}},
        {rbPath1, {LayoutCaption, true, false, false, false, false, IdRbPath1}},
        {rbPath1, {LayoutCaption, true, false, false, false, false, IdRbPath1}},
        {rbPath2, {LayoutCaption, false, true, true, true, false, IdRbPath2}},
    };
    int n = 0;
    for (const auto& [control, expected] : steps) {
        SCOPED_TRACE(++n);
        ClickOn(control);
        EXPECT_EQ(StateWhen(expected), expected);
    }
    ExpectNoMessageBox();
}

TEST_F(TavrelWindow, ArrowKeysMoveFocusAndSelectionBetweenTheChoices) {
    Open(Start::Documents);
    ASSERT_FALSE(HasFatalFailure());
    const WindowState documents = Expected(Start::Documents);
    const WindowState installFolder = Expected(Start::InstallFolder);
    // With only two choices, each arrow leads to the other one and wraps at the end: the second
    // Down goes from rbPath2 back to rbPath1, and the Up after it from rbPath1 to rbPath2. Each
    // expected state includes the focus, the check marks and the cautions, so they must move
    // together.
    const std::pair<WORD, WindowState> steps[] = {
        {VK_DOWN, installFolder}, {VK_DOWN, documents},      {VK_UP, installFolder},
        {VK_UP, documents},       {VK_RIGHT, installFolder}, {VK_LEFT, documents},
    };
    int n = 0;
    for (const auto& [key, expected] : steps) {
        SCOPED_TRACE(++n);
        Press(key);
        EXPECT_EQ(StateWhen(expected), expected);
    }
    ExpectNoMessageBox();
}

TEST_F(TavrelWindow, TabAndShiftTabCycleThroughTheTabStops) {
    enum class Before { Nothing, ClickInstallFolder, ArrowDown };
    struct Case {
        const char* name;
        Start start;
        Before before;
        std::vector<int> cycle; // focus after each Tab, from the focus before the first
    };
    // The two choices share one tab stop, which is the checked one. When nothing is loaded, btnOK
    // is disabled and skipped; with no choice checked either, btnCancel is the only stop and Tab
    // stays on it.
    const Case cases[] = {
        {"documents", Start::Documents, Before::Nothing, {IdRbPath1, IdBtnOK, IdBtnCancel}},
        {"install folder",
         Start::InstallFolder,
         Before::Nothing,
         {IdRbPath2, IdBtnOK, IdBtnCancel}},
        {"selection moved by arrow",
         Start::Documents,
         Before::ArrowDown,
         {IdRbPath2, IdBtnOK, IdBtnCancel}},
        {"not loaded", Start::NotLoaded, Before::Nothing, {IdBtnCancel}},
        {"not loaded, a choice clicked",
         Start::NotLoaded,
         Before::ClickInstallFolder,
         {IdRbPath2, IdBtnCancel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Open(c.start);
        ASSERT_FALSE(HasFatalFailure());
        if (c.before == Before::ClickInstallFolder) {
            ClickOn(rbPath2);
        } else if (c.before == Before::ArrowDown) {
            Press(VK_DOWN);
        }
        ASSERT_EQ(FocusWhen(c.cycle.front()), c.cycle.front());
        // The snapshot contains the focus too. It can still be compared as a whole at the end,
        // because a full round in each direction brings the focus back to the first entry.
        const WindowState selection = State();
        const std::size_t size = c.cycle.size();
        // For three stops the index runs 1, 2, 0, so the last Tab checks the wrap to the start.
        for (std::size_t i = 1; i <= size; ++i) {
            Press(VK_TAB);
            EXPECT_EQ(FocusWhen(c.cycle[i % size]), c.cycle[i % size]) << "after Tab " << i;
        }
        for (std::size_t i = 1; i <= size; ++i) {
            Press(VK_TAB, uidriver::Shift);
            // Walks the same list backwards. For three stops, i = 1, 2, 3 gives the indexes 2, 1,
            // 0; the outer remainder turns the 3 that comes out at i = 3 into 0. With a single
            // stop the index is always 0.
            const int expected = c.cycle[(size - i % size) % size];
            EXPECT_EQ(FocusWhen(expected), expected) << "after Shift+Tab " << i;
        }
        // Moving the focus by Tab leaves the selection alone.
        EXPECT_EQ(State(), selection);
    }
}

TEST_F(TavrelWindow, KeyboardNavigationShowsTheFocusAndMnemonicsStayUnderlined) {
    Open(Start::Documents);
    ASSERT_FALSE(HasFatalFailure());
    // A set bit means that the cue is hidden, and 0 means that both cues are shown. The timeout
    // keeps a hanging program from blocking the test for good; a failed call is reported by the
    // EXPECT.
    const auto uiState = [](HWND window) {
        DWORD_PTR state = 0;
        EXPECT_NE(
            SendMessageTimeoutW(window, WM_QUERYUISTATE, 0, 0, SMTO_ABORTIFHUNG, 5000, &state), 0);
        return static_cast<UINT>(state) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
    };
    const std::pair<const char*, HWND> windows[] = {
        {"form", form},
        {"gbMain", gbMain},
        {"rbPath1", rbPath1},
        {"rbPath2", rbPath2},
        {"lblCaution1", uidriver::Child(gbMain, IdLblCaution1)},
        {"Label3", uidriver::Child(form, IdLabel3)},
        {"btnOK", btnOK},
        {"btnCancel", btnCancel},
    };
    // Each window keeps its own copy of this state, so checking the form alone would miss a
    // control that was not updated.
    const auto expectEverywhere = [&](UINT expected, const char* when) {
        for (const auto& [name, window] : windows) {
            EXPECT_EQ(uiState(window), expected) << name << ", " << when;
        }
    };
    // However the window was started, mnemonics are underlined.
    for (const auto& [name, window] : windows) {
        EXPECT_EQ(uiState(window) & UISF_HIDEACCEL, 0u) << name << " hides its mnemonic";
    }

    struct Case {
        const char* name;
        WORD key;
        unsigned modifiers;
        UINT after; // what stays hidden
    };
    // The `after` column applies when both cues were hidden before. Navigation by Tab or arrow
    // brings back the focus cue only, so UISF_HIDEACCEL stays; Alt+X must leave nothing hidden.
    const Case cases[] = {
        {"Tab", VK_TAB, uidriver::NoModifier, UISF_HIDEACCEL},
        {"Shift+Tab", VK_TAB, uidriver::Shift, UISF_HIDEACCEL},
        {"Down arrow", VK_DOWN, uidriver::NoModifier, UISF_HIDEACCEL},
        {"Alt+X", 'X', uidriver::Alt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hidden as after a start by mouse. Where the user always shows cues the
        // system keeps them shown, and Wine keeps no such state at all: then only
        // the underlined mnemonics can be checked.
        DWORD_PTR ignored = 0;
        // UIS_SET switches the named bits on, which hides the cues. Sent to the top-level form,
        // the change is passed on to its children. It is repeated for each case because the key of
        // the case before has made cues visible again.
        SendMessageTimeoutW(form, WM_CHANGEUISTATE,
                            MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0,
                            SMTO_ABORTIFHUNG, 5000, &ignored);
        Settle();
        const bool hidden = uiState(form) == (UISF_HIDEFOCUS | UISF_HIDEACCEL);
        if (hidden) {
            expectEverywhere(UISF_HIDEFOCUS | UISF_HIDEACCEL, "before");
        }
        Press(c.key, c.modifiers);
        // Alt+X confirms and so opens the completion message. It has to be dismissed before the
        // windows can be examined and the test can end in order.
        if (c.key == 'X') {
            ASSERT_TRUE(TakeMessageBox().has_value()) << "Alt+X did not confirm";
        }
        // If the cues could not be hidden beforehand, none may be hidden now, whatever the key.
        // Otherwise Tab, for example, must leave just UISF_HIDEACCEL.
        expectEverywhere(hidden ? c.after : 0, "after");
    }
}

TEST_F(TavrelWindow, EachWayOfConfirmingRewritesTheFileAndReportsIt) {
    Prepare(Start::InstallFolder);
    // Replaces the file written by Prepare. It has no DataPath line, so the window still starts
    // with the install folder.
    folder.Write("game.ini", "[system]\nfont=1"); // LF breaks, no final break
    Launch();
    ASSERT_NO_FATAL_FAILURE(AwaitWindow());

    enum class Way { Click, AltX, EnterOnButton, SpaceOnButton };
    struct Step {
        const char* name;
        HWND select; // clicked first, or null
        Way way;
        std::string bytes;
    };
    const std::string installFolder = "[system]\r\nfont=1\r\n";
    const std::string documents = installFolder + DataPath + "\r\n";
    // The steps run in one program on one file, each from the result of the one before, so their
    // order matters. The first shows that confirming an unchanged choice still rewrites the file
    // with CRLF and a final break. The repeated documents step shows that DataPath is not added
    // twice, and the last one that it is removed again.
    const Step steps[] = {
        {"install folder unchanged, clicked", nullptr, Way::Click, installFolder},
        {"again by Alt+X", nullptr, Way::AltX, installFolder},
        {"documents by Enter", rbPath1, Way::EnterOnButton, documents},
        {"documents again by Space", nullptr, Way::SpaceOnButton, documents},
        {"install folder by Alt+X", rbPath2, Way::AltX, installFolder},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.select != nullptr) {
            ClickOn(s.select);
        }
        // Taken after the selection but before confirming, so that only changes caused by
        // confirming can make a difference.
        WindowState before = State();
        switch (s.way) {
        case Way::Click:
            ClickOn(btnOK);
            break;
        case Way::AltX:
            Press('X', uidriver::Alt);
            break;
        case Way::EnterOnButton:
        case Way::SpaceOnButton:
            // A loaded window has three tab stops, so three presses are a full round and enough
            // from any of them. If the focus is on btnOK already, no Tab is sent.
            for (int tabs = 0; tabs < 3 && State().focus != IdBtnOK; ++tabs) {
                Press(VK_TAB);
            }
            ASSERT_EQ(State().focus, IdBtnOK) << "Tab does not reach btnOK";
            Press(s.way == Way::EnterOnButton ? VK_RETURN : VK_SPACE);
            break;
        }
        const auto box = TakeMessageBox();
        ASSERT_TRUE(box.has_value()) << "no completion message";
        EXPECT_EQ(box->caption, Title);
        EXPECT_EQ(box->text, Changed);
        EXPECT_EQ(box->buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_EQ(box->icon, BoxIcon::None) << uidriver::ToString(box->icon);
        EXPECT_FALSE(formEnabledUnderBox) << "the window takes input under the message";
        EXPECT_EQ(folder.Read("game.ini"), s.bytes);
        ExpectNoMessageBox();
        WindowState after = State();
        // A click on btnOK or the Tabs leading to it move the focus as they should, so it is left
        // out on both sides.
        after.focus = before.focus = 0;
        EXPECT_EQ(after, before) << "the window changed after confirming";
    }
    EXPECT_EQ(folder.Read("Tavrel"), Descriptor(DocumentsCaption));
    // Comparing the whole list of entries also shows that confirming leaves no additional file
    // behind in the game folder.
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel", "Tavrel.exe", "game.ini"}));
}

TEST_F(TavrelWindow, AReadOnlyConfigurationShowsTheCreateErrorAndConfirmingMayBeRetried) {
    Open(Start::Documents);
    ASSERT_FALSE(HasFatalFailure());
    const std::string original = folder.Read("game.ini");
    // Set only after the window is up: the start reads the file as usual, and just the writing
    // fails.
    ASSERT_TRUE(SetFileAttributesA(ConfigPath().c_str(), FILE_ATTRIBUTE_READONLY));
    ClickOn(rbPath2);
    ClickOn(btnOK);

    auto box = TakeMessageBox();
    ASSERT_TRUE(box.has_value()) << "no error display";
    EXPECT_EQ(box->caption, Title);
    EXPECT_EQ(uidriver::Utf8(box->text),
              uidriver::Utf8(L"ファイル " + Wide(ConfigPath()) + L" を作成できません."));
    EXPECT_EQ(box->icon, BoxIcon::Stop) << uidriver::ToString(box->icon);
    EXPECT_EQ(box->buttons, std::vector<std::wstring>{L"OK"});
    // The error display belongs to the hidden application window, not to the form. That the form
    // is disabled all the same is checked separately below.
    EXPECT_EQ(uidriver::ClassName(box->owner), TAVREL_APPLICATION_CLASS);
    EXPECT_FALSE(formEnabledUnderBox) << "the window takes input under the error display";
    ExpectNoMessageBox();
    EXPECT_EQ(folder.Read("game.ini"), original);
    // The focus is back on btnOK, where the click put it.
    WindowState expected = Expected(Start::InstallFolder);
    expected.focus = IdBtnOK;
    EXPECT_EQ(StateWhen(expected), expected);

    // The program is not restarted, and rbPath2 is still selected. The second click alone must
    // therefore succeed and take the DataPath line out of the file.
    ASSERT_TRUE(SetFileAttributesA(ConfigPath().c_str(), FILE_ATTRIBUTE_NORMAL));
    ClickOn(btnOK);
    box = TakeMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, Changed);
    EXPECT_EQ(folder.Read("game.ini"), "[system]\r\n");
}

TEST_F(TavrelWindow, AFileThatCannotBeOpenedAtTheStartIsReportedAndLeavesTheWindowNotLoaded) {
    struct Case {
        const char* name;
        const char* locked;
        std::wstring caption; // of rbPath1 afterwards
    };
    // The captions show how far loading got. With the descriptor locked, its caption was never
    // read. With game.ini locked, the descriptor had been read and its caption stays, unlike the
    // case of a missing configuration file, where the layout text remains.
    const Case cases[] = {
        {"descriptor", "Tavrel", LayoutCaption},
        {"configuration file", "game.ini", DocumentsCaption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Prepare(Start::Documents);
        const std::string path = folder.Path() + c.locked;
        // Held without sharing, as a program that writes it would hold it.
        unique_handle lock(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock);
        Launch();
        // The box is the first sign of life from the program, so it gets the long start timeout.
        // The main window is awaited only after the box has been dismissed.
        const auto box = TakeMessageBox(StartTimeout);
        lock.reset();
        ASSERT_TRUE(box.has_value()) << "no error display";
        EXPECT_EQ(box->caption, Title);
        EXPECT_EQ(uidriver::Utf8(box->text),
                  uidriver::Utf8(L"ファイル " + Wide(path) + L" は開けません."));
        EXPECT_EQ(box->icon, BoxIcon::Stop) << uidriver::ToString(box->icon);

        ASSERT_NO_FATAL_FAILURE(AwaitWindow());
        WindowState expected = Expected(Start::NotLoaded);
        expected.documentsText = c.caption;
        EXPECT_EQ(StateWhen(expected), expected);
        ExpectNoMessageBox();
        Press('C', uidriver::Alt);
        EXPECT_EQ(tavrel->WaitForExit(), 0u);
    }
}

TEST_F(TavrelWindow, AmpersandsInTheCaptionAreShownUnchangedAndMakeAMnemonic) {
    struct Case {
        std::wstring caption;
        bool altSSelectsDocuments;
    };
    // In a button text, a single ampersand marks the next letter as the mnemonic, and a double one
    // stands for a visible ampersand. Alt+S therefore works in the first row only. The text read
    // back must still hold the ampersands as written in the descriptor.
    const Case cases[] = {
        {L"マイドキュメント\\Kelvara\\Sarneth(&S)", true},
        {L"マイドキュメント\\Kelvara && Sarneth", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(uidriver::Utf8(c.caption));
        Reset();
        // Starts with the other choice selected, so that Alt+S has a visible effect where it
        // works.
        Open(Start::InstallFolder, c.caption);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(uidriver::Text(rbPath1), c.caption);
        Press('S', uidriver::Alt);
        const WindowState expected =
            Expected(c.altSSelectsDocuments ? Start::Documents : Start::InstallFolder, c.caption);
        EXPECT_EQ(StateWhen(expected), expected);
        ExpectNoMessageBox();
    }
}

TEST_F(TavrelWindow, KeysWithoutAJobChangeNothing) {
    struct Case {
        const char* name;
        Start start;
        WORD key;
        unsigned modifiers;
    };
    const Case cases[] = {
        {"Alt+X while btnOK is disabled", Start::NotLoaded, 'X', uidriver::Alt},
        {"Esc, not loaded", Start::NotLoaded, VK_ESCAPE, uidriver::NoModifier},
        {"Esc, documents", Start::Documents, VK_ESCAPE, uidriver::NoModifier},
        {"Enter on a choice", Start::InstallFolder, VK_RETURN, uidriver::NoModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Prepare(c.start);
        // Prepare writes nothing for this state. The files are added here so that there is a
        // configuration file that a wrongly accepted key could change.
        if (c.start == Start::NotLoaded) {
            // A descriptor too short to load, beside a configuration file.
            folder.Write("Tavrel", "Sarneth\r\ngame.ini\r\n");
            folder.Write("game.ini", "[system]\r\n");
        }
        const std::string config = folder.Read("game.ini");
        Launch();
        ASSERT_NO_FATAL_FAILURE(AwaitWindow());
        const WindowState before = State();
        Press(c.key, c.modifiers);
        ExpectNoMessageBox();
        EXPECT_TRUE(tavrel->Running());
        // Compared directly and not through StateWhen, which would gain nothing: the state
        // expected is the one already there, so the wait would end at once. The check for a
        // message box before it has given the key time to act.
        EXPECT_EQ(State(), before);
        EXPECT_EQ(folder.Read("game.ini"), config);
        // The window still takes keys: the key above was not merely lost.
        Press('C', uidriver::Alt);
        EXPECT_EQ(tavrel->WaitForExit(), 0u);
    }
}

TEST_F(TavrelWindow, EveryWayOfClosingEndsTheProgramWithExitCodeZero) {
    enum class Way { ClickCancel, AltC, AltF4, CloseBox, EnterOnCancel, SpaceOnCancel };
    struct Case {
        const char* name;
        Start start;
        Way way;
    };
    // The two rows that press a key on btnCancel use the window without a descriptor, because its
    // focus is on that button from the start and no Tab is needed.
    const Case cases[] = {
        {"btnCancel clicked", Start::Documents, Way::ClickCancel},
        {"Alt+C", Start::InstallFolder, Way::AltC},
        {"Alt+F4", Start::Documents, Way::AltF4},
        {"close box", Start::InstallFolder, Way::CloseBox},
        {"Enter on btnCancel", Start::NotLoaded, Way::EnterOnCancel},
        {"Space on btnCancel", Start::NotLoaded, Way::SpaceOnCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Open(c.start);
        ASSERT_FALSE(HasFatalFailure());
        switch (c.way) {
        case Way::ClickCancel:
            ClickOn(btnCancel);
            break;
        case Way::AltC:
            Press('C', uidriver::Alt);
            break;
        case Way::AltF4:
            Press(VK_F4, uidriver::Alt);
            break;
        case Way::CloseBox:
            PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case Way::EnterOnCancel:
        case Way::SpaceOnCancel:
            // Enter and Space act on the control that has the focus. The case stops here if that
            // is not btnCancel, since the key would then test something else.
            ASSERT_EQ(FocusWhen(IdBtnCancel), IdBtnCancel);
            Press(c.way == Way::EnterOnCancel ? VK_RETURN : VK_SPACE);
            break;
        }
        EXPECT_EQ(tavrel->WaitForExit(), 0u);
    }
}

} // namespace
} // namespace savetool
