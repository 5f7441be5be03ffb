// Ombrix driven as a player drives it: the built Ombrix.exe is copied into a
// fresh folder, started, and given keys, pointer moves and button releases; the
// test reads its window, the pixels it shows, its message boxes, the folder's
// files, the programs it starts and its exit code. Ombrix.exe is found beside
// this test's executable, and what it should draw and install is read from its
// own resources.
#include "Journal.h"
#include "resource.h"
#include "MessageBoxes.h"
#include "SlowPace.h"
#include "UiDriver.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace ombrix {
namespace {

using testsupport::TempFolder;
using uidriver::BoxIcon;
using uidriver::Process;

const std::wstring Title = L"【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序";
const std::wstring NoticeCaption = L"安装运行提示";
const std::wstring PlaceInGameFolder = L"请将安装程序放置于游戏目录下。";
const std::wstring CheckCaption = L"安装检测";
const std::wstring InstallerCaption = L"安装程序";
const std::wstring Installed = L"安装完成！";
const std::wstring WriteFailed = L"无法写入文件：";
const std::wstring Readme = L"汉化说明.txt";
const std::string GameExe = "MZ the game";
const std::string GameVer = "Sarneth\r\nKelvara\r\n1.0\r\n";
// The first start in a fresh Wine prefix builds font caches and takes seconds.
constexpr DWORD StartTimeout = 60000;
// How long an expected change of the window may take to show.
constexpr DWORD ChangeTimeout = 5000;
// Writing the 20 MB archive and flushing it, then showing the box.
constexpr DWORD InstallTimeout = 30000;
// Largest difference of any colour channel between a drawn pixel and the
// picture's: the screen keeps 8 bits per channel, so only blending may round.
constexpr int Tolerance = 6;

int ChannelDistance(COLORREF a, COLORREF b) {
    return std::max({std::abs(int(GetRValue(a)) - int(GetRValue(b))),
                     std::abs(int(GetGValue(a)) - int(GetGValue(b))),
                     std::abs(int(GetBValue(a)) - int(GetBValue(b)))});
}

std::string Describe(COLORREF c) {
    std::ostringstream text;
    text << "(" << int(GetRValue(c)) << "," << int(GetGValue(c)) << "," << int(GetBValue(c)) << ")";
    return text.str();
}

using Picture = uidriver::DecodedPicture;

// The resources of the built Ombrix.exe: what it installs and what it draws.
class OmbrixResources {
public:
    static const OmbrixResources& Get() {
        static const OmbrixResources resources;
        return resources;
    }

    std::string Data(WORD id) const {
        DWORD size = 0;
        const auto* bytes = static_cast<const char*>(Find(id, L"DATA", size));
        return bytes != nullptr ? std::string(bytes, size) : "(no resource)";
    }

    // The installer's icon at the given size, made from its icon group.
    HICON Icon(int width, int height) const {
        DWORD size = 0;
        const void* group = Find(IDR_MAINFRAME, RT_GROUP_ICON, size);
        const int id =
            group != nullptr
                ? LookupIconIdFromDirectoryEx(static_cast<BYTE*>(const_cast<void*>(group)), TRUE,
                                              width, height, LR_DEFAULTCOLOR)
                : 0;
        const void* image = id != 0 ? Find(static_cast<WORD>(id), RT_ICON, size) : nullptr;
        return image != nullptr
                   ? CreateIconFromResourceEx(static_cast<BYTE*>(const_cast<void*>(image)), size,
                                              TRUE, 0x00030000, width, height, LR_DEFAULTCOLOR)
                   : nullptr;
    }

    const Picture& Background() const { return background_; }
    const Picture& Button(bool hover) const { return hover ? hover_ : normal_; }

private:
    OmbrixResources() {
        module_ = uidriver::LoadResourcesOf(uidriver::FolderOfThisProgram() + L"Ombrix.exe");
        if (module_ == nullptr) {
            throw std::runtime_error("cannot read the resources of Ombrix.exe");
        }
        background_ = uidriver::DecodePngResource(module_, IDB_BACKGROUND);
        normal_ = uidriver::DecodePngResource(module_, IDB_BUTTON_NORMAL);
        hover_ = uidriver::DecodePngResource(module_, IDB_BUTTON_HOVER);
    }

    const void* Find(WORD id, const wchar_t* type, DWORD& size) const {
        HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        HGLOBAL loaded = found != nullptr ? LoadResource(module_, found) : nullptr;
        size = found != nullptr ? SizeofResource(module_, found) : 0;
        return loaded != nullptr ? LockResource(loaded) : nullptr;
    }

    HMODULE module_ = nullptr;
    Picture background_;
    Picture normal_;
    Picture hover_;
};

// Places in the client area, from its size alone, in exact integer arithmetic
// on the window's stated form: the region that reacts to the pointer is
// 7w/10 < x < 7w/10 + 200 and 7h/10 < y < 7h/10 + 150; the button is drawn at
// 7/10 of the client size, truncated, at half the button picture's size; so
// the region leaves out the drawn button's right-most 50 columns.
//
// The installer computes in doubles. The two agree unless 7/10 of a size is
// whole: at a width of 700 doubles give 489.99999999999994, so the button's
// left edge is 489 and x = 490 is inside, where exact arithmetic says 490 and
// outside, and the doubles' answer is the one required. Such a client size is
// refused here (Exact); its values come from a table, not from this struct.
struct Geometry {
    SIZE client{};
    RECT button{};              // the drawn button
    int regionFirstColumn = 0;  // the first and last columns inside the region
    int regionLastColumn = 0;

    static bool Exact(SIZE size) { return (7 * size.cx) % 10 != 0 && (7 * size.cy) % 10 != 0; }

    explicit Geometry(SIZE clientSize, const Picture& buttonPicture) : client(clientSize) {
        button.left = 7 * client.cx / 10;
        button.top = 7 * client.cy / 10;
        button.right = button.left + buttonPicture.width / 2;
        button.bottom = button.top + buttonPicture.height / 2;
        // Neither bound is whole, so the columns strictly between them are
        // these: the first above 7w/10, the last below 7w/10 + 200.
        regionFirstColumn = 7 * client.cx / 10 + 1;
        regionLastColumn = (7 * client.cx + 2000) / 10;
    }

    // A point of the drawn button, `x` and `y` pixels from its top left corner.
    POINT OnButton(int x, int y) const { return {button.left + x, button.top + y}; }
    bool OnDrawnButton(POINT p) const { return PtInRect(&button, p) != FALSE; }

    // Plain panel face, clear of the frame and the caption: inside the region.
    POINT Face() const { return OnButton(50, 35); }
    // Elsewhere on the face, for a marker that only a repaint removes.
    POINT MarkerSpot() const { return OnButton(90, 35); }
    POINT OtherInside() const { return OnButton(150, 100); }
    // The drawn button's left-most column, just left of the region.
    POINT LeftColumn() const { return OnButton(0, 75); }
    POINT FirstInside() const { return {regionFirstColumn, button.top + 75}; }
    POINT LastInside() const { return {regionLastColumn, button.top + 75}; }
    // Over the drawn button, from the first column right of the region.
    POINT RightColumns() const { return {regionLastColumn + 1, button.top + 75}; }
    POINT FarOutside() const { return {10, 10}; }
    POINT LeftOfButton() const { return OnButton(-40, 75); }
};

// Where the platform's stretch (or, with `blend`, its alpha blend) puts the
// pixels of a `from`-sized picture in a `to`-sized target: for each target
// pixel, row by row, the index y * from.cx + x of the source pixel it shows.
// Read off a picture whose pixels carry their own index, drawn here with a
// plain stretch that keeps whole pixels (and, for the blend, opaque pixels,
// which the blend copies as they are): it is the platform's choice of the
// nearest pixel, not the installer's.
std::vector<int> Landing(SIZE from, SIZE to, bool blend) {
    const auto dib = [](HDC dc, SIZE size, void** bits) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = size.cx;
        info.bmiHeader.biHeight = -size.cy;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    };
    HDC sourceDc = CreateCompatibleDC(nullptr);
    HDC targetDc = CreateCompatibleDC(nullptr);
    void* sourceBits = nullptr;
    void* targetBits = nullptr;
    HBITMAP source = dib(sourceDc, from, &sourceBits);
    HBITMAP target = dib(targetDc, to, &targetBits);
    std::vector<int> landing;
    if (source != nullptr && target != nullptr) {
        auto* in = static_cast<std::uint32_t*>(sourceBits);
        for (int i = 0; i < from.cx * from.cy; ++i) {
            in[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
        }
        HGDIOBJ formerSource = SelectObject(sourceDc, source);
        HGDIOBJ formerTarget = SelectObject(targetDc, target);
        if (blend) {
            const BLENDFUNCTION function{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            GdiAlphaBlend(targetDc, 0, 0, to.cx, to.cy, sourceDc, 0, 0, from.cx, from.cy, function);
        } else {
            SetStretchBltMode(targetDc, COLORONCOLOR);
            StretchBlt(targetDc, 0, 0, to.cx, to.cy, sourceDc, 0, 0, from.cx, from.cy, SRCCOPY);
        }
        GdiFlush();
        const auto* out = static_cast<const std::uint32_t*>(targetBits);
        for (int i = 0; i < to.cx * to.cy; ++i) {
            landing.push_back(static_cast<int>(out[i] & 0xFFFFFFu));
        }
        SelectObject(sourceDc, formerSource);
        SelectObject(targetDc, formerTarget);
    }
    DeleteObject(source);
    DeleteObject(target);
    DeleteDC(sourceDc);
    DeleteDC(targetDc);
    return landing;
}

// The window as it should look, computed here from the pictures the driver
// decodes and the window's stated form: the background stretched over the
// whole client area by whole pixels; the button picture premultiplied (each
// colour times alpha over 255, truncated), shrunk to half its size at 7/10 of
// the client size and blended over it (colour plus background times 255 minus
// alpha over 255). Colours as 0xRRGGBB, rows from the top; `low` and `high`
// bound each channel, apart only where a blend leaves a fraction to round.
struct Rendering {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> low;
    std::vector<std::uint32_t> high;

    Rendering(const Geometry& g, const Picture& background, const Picture& button)
        : width(g.client.cx), height(g.client.cy), low(static_cast<std::size_t>(width) * height),
          high(low.size()) {
        const std::vector<int> stretched =
            Landing({background.width, background.height}, g.client, false);
        const SIZE drawn{g.button.right - g.button.left, g.button.bottom - g.button.top};
        const std::vector<int> shrunk = Landing({button.width, button.height}, drawn, true);
        if (stretched.size() != low.size() || shrunk.size() != std::size_t(drawn.cx) * drawn.cy) {
            throw std::runtime_error("the platform did not stretch the index pictures");
        }
        for (std::size_t i = 0; i < low.size(); ++i) {
            const std::uint8_t* p = &background.bgra[static_cast<std::size_t>(stretched[i]) * 4];
            low[i] = high[i] = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        }
        for (int y = 0; y < drawn.cy; ++y) {
            for (int x = 0; x < drawn.cx; ++x) {
                const int source = shrunk[static_cast<std::size_t>(y) * drawn.cx + x];
                const std::uint8_t* p = &button.bgra[static_cast<std::size_t>(source) * 4];
                const int alpha = p[3];
                const std::size_t at =
                    static_cast<std::size_t>(g.button.top + y) * width + g.button.left + x;
                std::uint32_t lowColour = 0;
                std::uint32_t highColour = 0;
                for (int c = 0; c < 3; ++c) {
                    const int premultiplied = p[c] * alpha / 255;
                    const int under = (low[at] >> (8 * c)) & 0xFF;
                    // premultiplied + under * (255 - alpha) / 255, exactly,
                    // as a whole part and whether a fraction is left.
                    const int whole = premultiplied + under * (255 - alpha) / 255;
                    const bool fraction = under * (255 - alpha) % 255 != 0;
                    lowColour |= std::uint32_t(whole) << (8 * c);
                    highColour |= std::uint32_t(std::min(255, whole + (fraction ? 1 : 0)))
                                  << (8 * c);
                }
                low[at] = lowColour;
                high[at] = highColour;
            }
        }
    }

    // Pixels of `shown` outside the bounds, as text: the first few, and how many.
    std::string Differences(const uidriver::Pixels& shown) const {
        std::string found;
        int count = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const COLORREF c = shown.At(x, y);
                const std::uint32_t colour = std::uint32_t(GetRValue(c)) << 16 |
                                             std::uint32_t(GetGValue(c)) << 8 | GetBValue(c);
                const std::size_t at = static_cast<std::size_t>(y) * width + x;
                bool inside = true;
                for (int s = 0; s < 24; s += 8) {
                    const std::uint32_t v = (colour >> s) & 0xFF;
                    inside =
                        inside && v >= ((low[at] >> s) & 0xFF) && v <= ((high[at] >> s) & 0xFF);
                }
                if (!inside && ++count <= 8) {
                    char text[80];
                    std::snprintf(text, sizeof text, " (%d,%d) %06x, expected %06x", x, y,
                                  static_cast<unsigned>(colour), static_cast<unsigned>(low[at]));
                    found += text;
                }
            }
        }
        return count == 0 ? std::string() : std::to_string(count) + " pixels differ:" + found;
    }
};

// A folder's names and the bytes of each file in it, to tell that nothing changed.
using FolderContent = std::map<std::wstring, std::string>;

// The installer's own 20 MB copy is compared by presence only.
FolderContent ContentOf(const TempFolder& folder) {
    return folder.Content({L"Ombrix.exe"});
}

std::string Names(const FolderContent& content) {
    std::string names;
    for (const auto& entry : content) {
        names += (names.empty() ? "" : ", ") + uidriver::Utf8(entry.first);
    }
    return names;
}

// The Notepad processes that exist now.
std::set<DWORD> NotepadIds() {
    const std::vector<DWORD> ids = uidriver::ProcessIdsNamed(L"notepad.exe");
    return {ids.begin(), ids.end()};
}

// A game folder (or not) holding a copy of Ombrix.exe, and the running Ombrix. It
// is started from another working folder, so that only its own location can
// tell it where the game is.
class OmbrixWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual display's pointer is shared by every window: park it where
        // no window of the test lies, so that only posted moves reach the dialog.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    }

    void TearDown() override {
        installer.reset();
        for (DWORD id : NotepadIds()) {
            if (notepadsBefore.count(id) == 0) {
                try {
                    Process::Attach(id).Kill();
                } catch (const std::exception&) {
                }
            }
        }
    }

    const Picture& Background() const { return OmbrixResources::Get().Background(); }

    void MakeGameFolder() {
        game.Write(L"brevanto.exe", GameExe);
        game.Write(L"ver", GameVer);
    }

    // Starts a copy of `built` (Ombrix.exe or a test build of it) named
    // Ombrix.exe in the game folder.
    void Launch(const wchar_t* built = L"Ombrix.exe") {
        const std::wstring exe = game.Path() + L"Ombrix.exe";
        ASSERT_TRUE(CopyFileW((uidriver::FolderOfThisProgram() + built).c_str(), exe.c_str(),
                              FALSE))
            << uidriver::Utf8(built) << " must be built beside this test";
        notepadsBefore = NotepadIds();
        installer.emplace(Process::Start(exe, elsewhere.Path()));
    }

    // The start-up notice, read while it is up and then dismissed. The dialog
    // that owns it is found through it: it is not shown yet.
    void TakeNotice() {
        HWND box = installer->WaitForMessageBox(StartTimeout);
        ASSERT_NE(box, nullptr) << "no start-up notice";
        dialog = GetWindow(box, GW_OWNER);
        ASSERT_NE(dialog, nullptr) << "the start-up notice has no owner";
        EXPECT_EQ(uidriver::ClassName(dialog), L"#32770");
        EXPECT_EQ(uidriver::Utf8(uidriver::Text(dialog)), uidriver::Utf8(Title));
        EXPECT_FALSE(uidriver::IsShown(dialog))
            << "the dialog shows before the notice is dismissed";
        const uidriver::MessageBoxInfo notice = uidriver::ReadMessageBox(box);
        EXPECT_EQ(uidriver::Utf8(notice.caption), uidriver::Utf8(NoticeCaption));
        EXPECT_EQ(uidriver::Utf8(notice.text), uidriver::Utf8(PlaceInGameFolder));
        EXPECT_EQ(notice.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_EQ(notice.icon, BoxIcon::Information) << uidriver::ToString(notice.icon);
        uidriver::DismissMessageBox(box);
        ASSERT_TRUE(uidriver::WaitUntil([this] { return uidriver::IsShown(dialog); }))
            << "the dialog does not show after the notice";
        Settle();
    }

    void Open(const wchar_t* built = L"Ombrix.exe") {
        Launch(built);
        if (!HasFatalFailure()) {
            TakeNotice();
        }
        if (!HasFatalFailure()) {
            const SIZE client = uidriver::ClientSize(dialog);
            ASSERT_TRUE(Geometry::Exact(client))
                << "a client area of " << client.cx << " x " << client.cy
                << ", where 7/10 of a side is whole: the places below do not hold there";
            geometry.emplace(client, OmbrixResources::Get().Button(false));
            ASSERT_TRUE(geometry->OnDrawnButton(geometry->RightColumns()));
        }
    }

    void Settle() { installer->Settle(dialog); }

    // The client area as the screen shows it once `shows` holds of it, or as it
    // last showed when the deadline passes. A capture taken as soon as the
    // window had settled once showed 57 % of it still black (Wine 10, two cores
    // at a load near 24): the painted pixels reach the screen after the paint.
    uidriver::Pixels ClientPixelsOnce(const std::function<bool(const uidriver::Pixels&)>& shows) {
        uidriver::Pixels shown;
        uidriver::WaitUntil(
            [&] {
                shown = uidriver::ClientPixels(dialog);
                return shows(shown);
            },
            ChangeTimeout);
        return shown;
    }

    // Runs `exe` with `arguments` from `folder` to its end, failing the test if
    // the process has any top-level window, shown or not, at any time; its exit
    // code, or nothing if it did not end.
    static std::optional<DWORD> RunSilentlyWatchingWindows(const std::wstring& exe,
                                                           const std::wstring& folder,
                                                           const std::wstring& arguments,
                                                           const std::wstring& errorOutput = L"") {
        Process silent = Process::Start(exe, folder, arguments, errorOutput);
        bool windowSeen = false;
        uidriver::WaitUntil(
            [&] {
                windowSeen = windowSeen || !silent.TopLevelWindows(false).empty();
                return !silent.Running();
            },
            InstallTimeout);
        EXPECT_FALSE(windowSeen) << uidriver::Utf8(arguments) << ": a window appeared";
        return silent.WaitForExit(ChangeTimeout);
    }

    // The dialog's big and small icons are set. Where the system does not hand
    // them to another process, the caption shows whether the installer's own
    // icon is in place of the system's stand-in.
    void ExpectIcons() {
        DWORD_PTR big = 0;
        DWORD_PTR small = 0;
        if (SendMessageTimeoutW(dialog, WM_GETICON, ICON_BIG, 0, SMTO_NORMAL, 5000, &big) &&
            SendMessageTimeoutW(dialog, WM_GETICON, ICON_SMALL, 0, SMTO_NORMAL, 5000, &small)) {
            EXPECT_NE(big, 0u) << "no big icon";
            EXPECT_NE(small, 0u) << "no small icon";
            return;
        }
        // At the size LoadIconW gives, the one the installer sets for both.
        HICON icon =
            OmbrixResources::Get().Icon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        ASSERT_NE(icon, nullptr) << "Ombrix.exe has no icon";
        EXPECT_TRUE(uidriver::CaptionShowsIcon(dialog, icon))
            << "the caption does not show the installer's icon";
        DestroyIcon(icon);
    }

    void MoveTo(POINT p) {
        uidriver::PostMouseMove(dialog, p);
        Settle();
    }

    // A release of the left button at `up`, after a press at `down` if given.
    void Release(POINT up, std::optional<POINT> down = std::nullopt) {
        if (down) {
            uidriver::PostMouseButton(dialog, *down, WM_LBUTTONDOWN);
        }
        uidriver::PostMouseButton(dialog, up, WM_LBUTTONUP);
        Settle();
    }

    COLORREF Pixel(POINT p) const { return uidriver::PixelAt(dialog, p); }

    // The colour of the panel face at Face() in the given state, as the
    // button picture holds it.
    COLORREF FaceColour(bool hover) const {
        const POINT offset{geometry->Face().x - geometry->button.left,
                           geometry->Face().y - geometry->button.top};
        return OmbrixResources::Get().Button(hover).Colour(offset.x * 2, offset.y * 2);
    }

    bool ShowsFace(bool hover, POINT at) const {
        return ChannelDistance(Pixel(at), FaceColour(hover)) <= Tolerance;
    }

    // Waits for the face to show the state's colour, and says whether it does.
    bool FaceBecomes(bool hover) const {
        return uidriver::WaitUntil([&] { return ShowsFace(hover, geometry->Face()); },
                                   ChangeTimeout);
    }

    // Pixels of the client area that the background stretched over it cannot
    // account for. A stretch may pick any of the picture's pixels that fall on
    // a client pixel, or blend them, so each channel must lie within their range
    // (give or take the tolerance). `covered` tells the pixels to leave out.
    std::vector<std::string>
    NotFromTheBackground(const uidriver::Pixels& shown,
                         const std::function<bool(int, int)>& covered) const {
        const Picture& picture = Background();
        std::vector<std::string> found;
        // The picture's rows (columns) that fall on client row (column) `d` of
        // `size`, and one more each side for rounding.
        const auto span = [](int d, int size, int pictureSize) {
            return std::pair{std::max(0, d * pictureSize / size - 1),
                             std::min(pictureSize - 1, (d + 1) * pictureSize / size)};
        };
        for (int y = 0; y < shown.height; ++y) {
            const auto [top, bottom] = span(y, shown.height, picture.height);
            for (int x = 0; x < shown.width; ++x) {
                if (covered(x, y)) {
                    continue;
                }
                const auto [left, right] = span(x, shown.width, picture.width);
                int low[3] = {255, 255, 255};
                int high[3] = {0, 0, 0};
                for (int sy = top; sy <= bottom; ++sy) {
                    for (int sx = left; sx <= right; ++sx) {
                        const std::uint8_t* p = picture.At(sx, sy);
                        for (int c = 0; c < 3; ++c) {
                            low[c] = std::min(low[c], int(p[c]));
                            high[c] = std::max(high[c], int(p[c]));
                        }
                    }
                }
                const COLORREF colour = shown.At(x, y);
                const int channels[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
                for (int c = 0; c < 3; ++c) {
                    if (channels[c] < low[c] - Tolerance || channels[c] > high[c] + Tolerance) {
                        std::ostringstream text;
                        text << "(" << x << "," << y << ") " << Describe(colour);
                        found.push_back(text.str());
                        break;
                    }
                }
            }
        }
        return found;
    }

    // A small square of a colour that neither picture holds, drawn over the
    // dialog from this process: it stays until the installer paints there again.
    // Under Wine only the top-level window's device context reaches the screen.
    static constexpr COLORREF MarkerColour = RGB(255, 0, 255);
    void PaintMarker(POINT p) {
        HDC dc = GetDC(dialog);
        HBRUSH brush = CreateSolidBrush(MarkerColour);
        const RECT square{p.x - 1, p.y - 1, p.x + 2, p.y + 2};
        FillRect(dc, &square, brush);
        DeleteObject(brush);
        ReleaseDC(dialog, dc);
        GdiFlush();
    }
    bool ShowsMarker(POINT p) const { return Pixel(p) == MarkerColour; }

    // The message box that the dialog owns now, read and then dismissed with OK;
    // how many Notepads had started while it was up is kept.
    std::optional<uidriver::TakenMessageBox> TakeMessageBox(DWORD timeoutMs = ChangeTimeout) {
        auto box = uidriver::TakeMessageBox(*installer, timeoutMs, dialog,
                                            [this] { notepadUnderBox = NewNotepads().size(); });
        if (box) {
            EXPECT_TRUE(box->closed) << "the message box does not close on OK";
        }
        return box;
    }

    void ExpectNoMessageBox() {
        EXPECT_TRUE(uidriver::ShowsNoMessageBox(*installer, dialog, dialog))
            << "unexpected message box";
    }

    // The dialog after a failed or ignored click: still there, shown and taking input.
    void ExpectDialogStays() {
        Settle();
        EXPECT_TRUE(installer->Running());
        EXPECT_TRUE(IsWindow(dialog) && uidriver::IsShown(dialog));
        EXPECT_TRUE(uidriver::IsEnabled(dialog));
    }

    std::vector<DWORD> NewNotepads() const {
        std::vector<DWORD> fresh;
        for (DWORD id : NotepadIds()) {
            if (notepadsBefore.count(id) == 0) {
                fresh.push_back(id);
            }
        }
        return fresh;
    }

    // The game folder after a completed installation: the three payload files
    // hold exactly the installer's resources, the game's executable is
    // untouched, and nothing else was left behind.
    void ExpectInstalled() {
        const OmbrixResources& resources = OmbrixResources::Get();
        EXPECT_EQ(game.Read(Readme), resources.Data(IDR_README));
        EXPECT_EQ(game.Read(L"patch.xp3"), resources.Data(IDR_PATCH_ARCHIVE));
        EXPECT_EQ(game.Read(L"ver"), resources.Data(IDR_VERSION_TEXT));
        EXPECT_EQ(game.Read(L"brevanto.exe"), GameExe);
        FolderContent outside = ContentOf(game);
        for (auto entry = outside.begin(); entry != outside.end();) {
            entry = entry->first.rfind(L"汉化补丁备份\\", 0) == 0 ? outside.erase(entry) : std::next(entry);
        }
        EXPECT_EQ(Names(outside), "Ombrix.exe, brevanto.exe, patch.xp3, ver, " + uidriver::Utf8(Readme));
        EXPECT_EQ(game.Read(L"汉化补丁备份\\ver"), GameVer);
        EXPECT_NO_THROW(game.Read(L"汉化补丁备份\\备份清单.txt"));
    }

    // After the completion box is dismissed: Notepad shows the installed readme,
    // and the installer has ended with exit code 0.
    void ExpectReadmeInNotepadAndTheEnd() {
        std::vector<DWORD> started;
        EXPECT_TRUE(uidriver::WaitUntil(
            [&] {
                started = NewNotepads();
                return !started.empty();
            },
            15000))
            << "Notepad was not started";
        EXPECT_EQ(installer->WaitForExit(), 0u);
        if (started.empty()) {
            return;
        }
        Process notepad = Process::Attach(started.front());
        HWND window = notepad.WaitForWindow(nullptr, nullptr, 15000);
        ASSERT_NE(window, nullptr) << "Notepad shows no window";
        // Notepad names the file it opened in its title, and complains in a box
        // about a file that does not exist.
        uidriver::WaitUntil(
            [&] { return uidriver::Text(window).find(Readme) != std::wstring::npos; });
        EXPECT_NE(uidriver::Text(window).find(Readme), std::wstring::npos)
            << uidriver::Utf8(uidriver::Text(window));
        EXPECT_EQ(notepad.FindMessageBox(), nullptr) << "Notepad could not open the readme";
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(notepad.WaitForExit().has_value());
    }

    // The payload over `original`, the original's own files kept in the backup.
    void ExpectInstalledOver(const FolderContent& original) {
        ExpectInstalled();
        EXPECT_EQ(game.Read(L"汉化补丁备份\\ver"), original.at(L"ver"));
        if (original.count(L"patch.xp3") == 1) {
            EXPECT_EQ(game.Read(L"汉化补丁备份\\patch.xp3"), original.at(L"patch.xp3"));
        }
    }

    // Completion box, then Notepad, then the end.
    void ExpectCompletion() {
        const auto box = TakeMessageBox(InstallTimeout);
        ASSERT_TRUE(box.has_value()) << "no completion box";
        EXPECT_EQ(uidriver::Utf8(box->caption), uidriver::Utf8(InstallerCaption));
        EXPECT_EQ(uidriver::Utf8(box->text), uidriver::Utf8(Installed));
        EXPECT_EQ(box->icon, BoxIcon::Information) << uidriver::ToString(box->icon);
        EXPECT_EQ(box->owner, dialog);
        EXPECT_EQ(notepadUnderBox, 0u) << "Notepad started before the box was dismissed";
        ExpectReadmeInNotepadAndTheEnd();
    }

    TempFolder game;
    TempFolder elsewhere;
    std::optional<Process> installer; // ends before the folders are removed
    HWND dialog = nullptr;
    std::optional<Geometry> geometry;
    std::set<DWORD> notepadsBefore;
    std::size_t notepadUnderBox = 0;
};

TEST_F(OmbrixWindow, StartsWithTheNoticeThenShowsTheDialogAndEveryWayOfClosingWritesNothing) {
    enum class Way { Esc, Enter, CloseBox };
    const std::pair<const char*, Way> cases[] = {
        {"Esc", Way::Esc}, {"Enter", Way::Enter}, {"close box", Way::CloseBox}};
    MakeGameFolder();
    for (const auto& [name, way] : cases) {
        SCOPED_TRACE(name);
        installer.reset();
        Open();
        ASSERT_FALSE(HasFatalFailure());
        const FolderContent before = ContentOf(game);
        EXPECT_EQ(uidriver::Utf8(uidriver::Text(dialog)), uidriver::Utf8(Title));
        ExpectIcons();
        ExpectNoMessageBox();
        switch (way) {
        case Way::Esc:
        case Way::Enter:
            ASSERT_TRUE(uidriver::PressKey(dialog, way == Way::Esc ? VK_ESCAPE : VK_RETURN))
                << "cannot bring the dialog to the front";
            break;
        case Way::CloseBox:
            PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
        EXPECT_EQ(installer->WaitForExit(), 0u);
        EXPECT_EQ(ContentOf(game), before) << Names(ContentOf(game));
        EXPECT_TRUE(elsewhere.Entries().empty());
        EXPECT_TRUE(NewNotepads().empty());
    }
}

TEST_F(OmbrixWindow, TheBackgroundIsStretchedOverTheClientAreaAndTheButtonBlendedOnIt) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const Geometry& g = *geometry;
    const Picture& normal = OmbrixResources::Get().Button(false);
    ASSERT_EQ(normal.width, 500);
    ASSERT_EQ(normal.height, 300);
    // Where the pictures are sampled below, they must still be what is assumed.
    ASSERT_EQ(normal.Alpha(100, 70), 255);
    ASSERT_GT(ChannelDistance(FaceColour(false), FaceColour(true)), 3 * Tolerance);
    ASSERT_EQ(normal.Alpha(6, 6), 0);

    // Everywhere but where the button's picture covers the background: its
    // fully transparent margin must show the background too.
    const auto covered = [&](int x, int y) {
        if (!g.OnDrawnButton({x, y})) {
            return false;
        }
        const int px = (x - g.button.left) * 2;
        const int py = (y - g.button.top) * 2;
        for (int sy = std::max(0, py - 2); sy <= std::min(normal.height - 1, py + 3); ++sy) {
            for (int sx = std::max(0, px - 2); sx <= std::min(normal.width - 1, px + 3); ++sx) {
                if (normal.Alpha(sx, sy) != 0) {
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<std::string> wrong;
    const uidriver::Pixels shown = ClientPixelsOnce([&](const uidriver::Pixels& pixels) {
        if (pixels.width != g.client.cx || pixels.height != g.client.cy) {
            return false;
        }
        wrong = NotFromTheBackground(pixels, covered);
        return wrong.empty();
    });
    ASSERT_EQ(shown.width, g.client.cx);
    ASSERT_EQ(shown.height, g.client.cy);
    std::string firstFew;
    for (std::size_t i = 0; i < std::min<std::size_t>(wrong.size(), 8); ++i) {
        firstFew += " " + wrong[i];
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pixels of the " << g.client.cx << " x "
                               << g.client.cy
                               << " client area are not the background stretched over it:"
                               << firstFew;

    EXPECT_TRUE(ShowsFace(false, g.Face())) << "panel " << Describe(Pixel(g.Face()))
                                            << ", normal picture " << Describe(FaceColour(false));
    EXPECT_TRUE(uidriver::SaveScreenshot(dialog, uidriver::InWorkingFolder(L"ombrix-normal.bmp")));
}

// In either state, and back, the window shows the rendering computed here from
// its pictures, pixel for pixel at its real client size.
TEST_F(OmbrixWindow, EachStateShowsTheRenderingComputedFromThePicturesPixelForPixel) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const Geometry& g = *geometry;
    for (const bool hover : {false, true, false}) {
        SCOPED_TRACE(hover ? "hover" : "normal");
        MoveTo(hover ? g.Face() : g.FarOutside());
        ASSERT_TRUE(FaceBecomes(hover));
        const Rendering expected(g, Background(), OmbrixResources::Get().Button(hover));
        const uidriver::Pixels shown = ClientPixelsOnce([&](const uidriver::Pixels& pixels) {
            return pixels.width == g.client.cx && pixels.height == g.client.cy &&
                   expected.Differences(pixels).empty();
        });
        ASSERT_EQ(shown.width, g.client.cx);
        ASSERT_EQ(shown.height, g.client.cy);
        EXPECT_EQ(expected.Differences(shown), "");
    }
}

TEST_F(OmbrixWindow, ThePointerOverTheRegionSwitchesThePictureAndOnlyAChangeRepaints) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const Geometry& g = *geometry;
    ASSERT_TRUE(FaceBecomes(false)) << "the button does not start in its normal picture";

    struct Step {
        const char* name;
        POINT to;
        bool repaints;
        bool hover; // the picture afterwards
    };
    const Step steps[] = {
        {"outside while normal", g.FarOutside(), false, false},
        {"over the right-most columns while normal", g.RightColumns(), false, false},
        {"inside", g.Face(), true, true},
        {"inside again", g.OtherInside(), false, true},
        {"on the region's first column", g.FirstInside(), false, true},
        {"on the region's last column", g.LastInside(), false, true},
        {"over the right-most columns", g.RightColumns(), true, false},
        {"inside once more", g.OtherInside(), true, true},
        {"outside", g.LeftOfButton(), true, false},
    };
    // Beside the drawn button: a change repaints the button alone.
    const POINT besideButton{g.button.left - 20, g.button.top + 20};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Whatever the window still has to paint (its first showing's repaints
        // come late on a loaded machine) is painted before the markers.
        Settle();
        PaintMarker(g.MarkerSpot());
        PaintMarker(besideButton);
        ASSERT_TRUE(ShowsMarker(g.MarkerSpot())) << "a marker drawn from outside does not show";
        MoveTo(s.to);
        EXPECT_TRUE(ShowsMarker(besideButton)) << "the window repainted beyond the button";
        if (s.repaints) {
            EXPECT_TRUE(FaceBecomes(s.hover)) << "panel " << Describe(Pixel(g.Face()));
            EXPECT_TRUE(ShowsFace(s.hover, g.MarkerSpot())) << "the repaint missed the marker";
        } else {
            // The same move once more, sent: when it returns, the window has
            // handled a move to this point, and once it has settled, one that
            // repaints without a change has painted over the marker.
            DWORD_PTR result = 0;
            ASSERT_NE(SendMessageTimeoutW(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(s.to.x, s.to.y),
                                          SMTO_ABORTIFHUNG, uidriver::Scaled(ChangeTimeout),
                                          &result),
                      0);
            Settle();
            EXPECT_TRUE(ShowsMarker(g.MarkerSpot())) << "repainted without a change";
            EXPECT_TRUE(ShowsFace(s.hover, g.Face())) << "panel " << Describe(Pixel(g.Face()));
        }
        if (s.hover && s.repaints) {
            EXPECT_TRUE(
                uidriver::SaveScreenshot(dialog, uidriver::InWorkingFolder(L"ombrix-hover.bmp")));
        }
    }
    ExpectNoMessageBox();
    EXPECT_TRUE(elsewhere.Entries().empty());
}

TEST_F(OmbrixWindow, OnlyAReleaseInsideTheRegionInstallsThenReportsOpensTheReadmeAndEnds) {
    MakeGameFolder();
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const Geometry& g = *geometry;
    const FolderContent before = ContentOf(game);

    struct Ignored {
        const char* name;
        POINT up;
        std::optional<POINT> down;
    };
    const Ignored ignored[] = {
        {"released over the button's right-most columns", g.RightColumns(), std::nullopt},
        {"released on the button's left-most column", g.LeftColumn(), std::nullopt},
        {"released far outside", g.FarOutside(), std::nullopt},
        {"pressed inside, released outside", g.LeftOfButton(), g.Face()},
    };
    for (const Ignored& c : ignored) {
        SCOPED_TRACE(c.name);
        Release(c.up, c.down);
        ExpectNoMessageBox();
        ExpectDialogStays();
        EXPECT_EQ(ContentOf(game), before) << Names(ContentOf(game));
    }

    // Pressed outside, released just inside the region's left edge.
    Release(g.FirstInside(), g.FarOutside());
    const auto box = installer->WaitForMessageBox(InstallTimeout, dialog);
    ASSERT_NE(box, nullptr) << "no box after a release inside";
    ExpectInstalled();
    ExpectCompletion();
    EXPECT_TRUE(elsewhere.Entries().empty());
}

TEST_F(OmbrixWindow, OutsideTheGameFolderEveryReleaseAsksToMoveTheInstallerUntilTheGameIsThere) {
    // The working folder is the game's, the installer's own folder is not: only
    // the installer's own folder counts.
    elsewhere.Write(L"brevanto.exe", GameExe);
    elsewhere.Write(L"ver", GameVer);
    Open();
    ASSERT_FALSE(HasFatalFailure());

    struct Case {
        const char* name;
        std::vector<const wchar_t*> markers;
    };
    const Case cases[] = {
        {"no game files", {}},
        {"no game files, released again", {}},
        {"the game's executable alone", {L"brevanto.exe"}},
        {"the version file alone", {L"ver"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const wchar_t* name : {L"brevanto.exe", L"ver"}) {
            DeleteFileW((game.Path() + name).c_str());
        }
        for (const wchar_t* name : c.markers) {
            game.Write(name, name == std::wstring(L"ver") ? GameVer : GameExe);
        }
        const FolderContent before = ContentOf(game);
        Release(geometry->Face());
        const auto box = TakeMessageBox();
        ASSERT_TRUE(box.has_value()) << "no failure box";
        EXPECT_EQ(uidriver::Utf8(box->caption), uidriver::Utf8(CheckCaption));
        EXPECT_EQ(uidriver::Utf8(box->text), uidriver::Utf8(PlaceInGameFolder));
        EXPECT_EQ(box->icon, BoxIcon::Stop) << uidriver::ToString(box->icon);
        EXPECT_EQ(box->owner, dialog);
        ExpectNoMessageBox();
        ExpectDialogStays();
        EXPECT_EQ(ContentOf(game), before) << Names(ContentOf(game));
    }

    MakeGameFolder();
    Release(geometry->Face());
    ASSERT_NE(installer->WaitForMessageBox(InstallTimeout, dialog), nullptr) << "no box";
    ExpectInstalled();
    ExpectCompletion();
    EXPECT_EQ(Names(ContentOf(elsewhere)), "brevanto.exe, ver");
    EXPECT_EQ(elsewhere.Read(L"ver"), GameVer);
}

TEST_F(OmbrixWindow, AGameFileHeldOpenStopsTheInstallationWithTheFolderAsItWas) {
    MakeGameFolder();
    game.Write(L"patch.xp3", "old archive");
    game.Write(Readme, "old readme");
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const FolderContent before = ContentOf(game);

    // Held as the running game holds its archive: without sharing.
    const std::wstring archive = game.Path() + L"patch.xp3";
    HANDLE held = CreateFileW(archive.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Release(geometry->Face());
    const auto box = TakeMessageBox(InstallTimeout);
    CloseHandle(held);
    ASSERT_TRUE(box.has_value()) << "no error box";
    EXPECT_EQ(uidriver::Utf8(box->caption), uidriver::Utf8(InstallerCaption));
    EXPECT_EQ(uidriver::Utf8(box->text.substr(0, WriteFailed.size())), uidriver::Utf8(WriteFailed))
        << uidriver::Utf8(box->text);
    EXPECT_NE(box->text.find(archive), std::wstring::npos) << uidriver::Utf8(box->text);
    EXPECT_EQ(box->icon, BoxIcon::Stop) << uidriver::ToString(box->icon);
    EXPECT_EQ(box->owner, dialog);
    ExpectNoMessageBox();
    ExpectDialogStays();
    EXPECT_TRUE(NewNotepads().empty());
    EXPECT_EQ(ContentOf(game), before) << Names(ContentOf(game));

    Release(geometry->Face());
    ASSERT_NE(installer->WaitForMessageBox(InstallTimeout, dialog), nullptr) << "no box";
    ExpectInstalled();
    ExpectCompletion();
}

// A long installation runs beside the window, which keeps answering and
// painting, shows the progress, ignores further releases and every way of
// closing, and ends in the same installation as ever. OmbrixSlow.exe is the real
// window whose installation writes only when the test lets it (SlowPace.h), and
// shows the progress bar at any payload size, and whose installation thread's
// first post of each message fails (a full queue): the test holds it part-way
// and checks the window meanwhile.
TEST_F(OmbrixWindow, DuringALongInstallationTheWindowAnswersPaintsAndCannotBeClosed) {
    MakeGameFolder();
    Open(L"OmbrixSlow.exe");
    ASSERT_FALSE(HasFatalFailure());
    slowpace::Pace pace(installer->Id());
    ASSERT_TRUE(pace.Ready());
    // Whatever fails below, the installation is not left waiting for the test.
    struct FreeAtEnd {
        slowpace::Pace& pace;
        ~FreeAtEnd() { pace.Free(); }
    } freeAtEnd{pace};
    const Geometry& g = *geometry;
    Release(g.Face());

    // Let it write until a quarter of the payload is on the disk, then hold it
    // before its next write: the bar along the bottom edge then fills from the
    // left, whatever the pieces are.
    const OmbrixResources& resources = OmbrixResources::Get();
    const std::uint64_t payload = resources.Data(IDR_README).size() +
                                  resources.Data(IDR_PATCH_ARCHIVE).size() +
                                  resources.Data(IDR_VERSION_TEXT).size();
    ASSERT_TRUE(pace.WaitUntilHeld(installer->Handle(), uidriver::Scaled(InstallTimeout)))
        << "the installation did not start";
    while (pace.Written() < payload / 4) {
        pace.Proceed();
        ASSERT_TRUE(pace.WaitUntilHeld(installer->Handle(), uidriver::Scaled(InstallTimeout)))
            << "the installation ended or stopped after " << pace.Written() << " bytes";
    }
    const POINT barStart{2, g.client.cy - 2};
    const COLORREF barDone = RGB(64, 160, 255);
    EXPECT_TRUE(uidriver::WaitUntil(
        [&] { return ChannelDistance(Pixel(barStart), barDone) <= Tolerance; }, ChangeTimeout))
        << "no progress bar: " << Describe(Pixel(barStart));

    // While the installation is held, the window answers every message: it is
    // not the window's thread that waits.
    for (int probe = 0; probe < 20; ++probe) {
        DWORD_PTR result = 0;
        ASSERT_NE(SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG,
                                      uidriver::Scaled(ChangeTimeout), &result),
                  0)
            << "the window did not answer probe " << probe;
    }

    // It repaints, and neither a release nor closing starts or stops anything.
    ASSERT_EQ(installer->FindMessageBox(dialog), nullptr) << "a box while the installation runs";
    MoveTo(g.Face());
    EXPECT_TRUE(FaceBecomes(true)) << "no repaint during the installation";
    Release(g.Face());
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(uidriver::PressKey(dialog, VK_ESCAPE));
    Settle();
    EXPECT_TRUE(installer->Running());
    EXPECT_TRUE(IsWindow(dialog) && uidriver::IsShown(dialog));
    ExpectNoMessageBox();

    pace.Free();
    const auto box = TakeMessageBox(InstallTimeout);
    ASSERT_TRUE(box.has_value()) << "no completion box";
    EXPECT_EQ(uidriver::Utf8(box->text), uidriver::Utf8(Installed));
    ExpectInstalled();
    ExpectReadmeInNotepadAndTheEnd();
}

// The region's strict bounds and the drawn button's truncated corner, at client
// sizes where they fall on or next to whole pixels: a bound computed with other
// rounding (80-bit intermediates, decimal) moves a pixel across. The dialog is
// resized from here, so its client area is exactly each size. It stands in a
// folder that is not the game's: a release inside shows the failure box, one
// outside shows nothing; a move inside switches the button's picture.
// The way back without a command line: the window's system menu item asks
// first (no changes nothing), then restores the folder byte for byte, says so,
// and the window stays; asked again, it says there is nothing to restore.
TEST_F(OmbrixWindow, TheSystemMenuRestoresTheFormerFilesAfterAYes) {
    MakeGameFolder();
    game.Write(L"patch.xp3", "official archive");
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const FolderContent original = ContentOf(game);
    // Installed first by a script, while the window is up.
    {
        Process script = Process::Start(game.Path() + L"Ombrix.exe", elsewhere.Path(), L"/S");
        EXPECT_EQ(script.WaitForExit(InstallTimeout), std::optional<DWORD>(0));
    }
    const FolderContent installed = ContentOf(game);
    ASSERT_NE(installed, original);

    // As a player: the system menu by its keys, its last item (the one the
    // installer adds, after Close), Enter. Later questions come from the
    // item's command itself.
    bool fromMenu = true;
    const auto ask = [&] {
        if (fromMenu) {
            fromMenu = false;
            EXPECT_TRUE(uidriver::PressKey(dialog, VK_SPACE, uidriver::Alt));
            EXPECT_TRUE(uidriver::WaitUntil([&] {
                for (HWND window : installer->TopLevelWindows()) {
                    if (uidriver::ClassName(window) == L"#32768") {
                        return true;
                    }
                }
                return false;
            })) << "the system menu did not open";
            EXPECT_TRUE(uidriver::PressKey(dialog, VK_UP));
            EXPECT_TRUE(uidriver::PressKey(dialog, VK_RETURN));
        } else {
            PostMessageW(dialog, WM_SYSCOMMAND, 0x0010, 0);
        }
        HWND box = installer->WaitForMessageBox(ChangeTimeout, dialog);
        EXPECT_NE(box, nullptr) << "no confirmation box";
        if (box != nullptr) {
            const uidriver::MessageBoxInfo question = uidriver::ReadMessageBox(box);
            EXPECT_NE(question.text.find(L"要恢复安装汉化补丁之前的游戏文件吗？"), std::wstring::npos)
                << uidriver::Utf8(question.text);
            EXPECT_EQ(question.buttons.size(), 2u);
        }
        return box;
    };
    HWND box = ask();
    ASSERT_NE(box, nullptr);
    uidriver::DismissMessageBox(box, IDNO);
    ASSERT_TRUE(uidriver::WaitUntil([&] { return !IsWindow(box); })) << "the question stays";
    ExpectDialogStays();
    EXPECT_EQ(ContentOf(game), installed);

    box = ask();
    ASSERT_NE(box, nullptr);
    uidriver::DismissMessageBox(box, IDYES);
    ASSERT_TRUE(uidriver::WaitUntil([&] { return !IsWindow(box); })) << "the question stays";
    auto done = TakeMessageBox(InstallTimeout);
    ASSERT_TRUE(done.has_value()) << "no box after the restore";
    EXPECT_EQ(uidriver::Utf8(done->text), "已恢复安装汉化补丁之前的游戏文件。");
    EXPECT_EQ(ContentOf(game), original) << Names(ContentOf(game));
    ExpectDialogStays();

    box = ask();
    ASSERT_NE(box, nullptr);
    uidriver::DismissMessageBox(box, IDYES);
    ASSERT_TRUE(uidriver::WaitUntil([&] { return !IsWindow(box); })) << "the question stays";
    done = TakeMessageBox(InstallTimeout);
    ASSERT_TRUE(done.has_value());
    EXPECT_NE(done->text.find(L"没有可恢复的文件"), std::wstring::npos) << uidriver::Utf8(done->text);
    EXPECT_EQ(ContentOf(game), original);
}

// Ombrix for scripts: each exit code from a real folder state, no window of
// the process at any time, no Notepad, and the folder as the code says.
TEST_F(OmbrixWindow, SilentModeGivesEachExitCodeWithoutAWindow) {
    const std::wstring exe = game.Path() + L"Ombrix.exe";
    ASSERT_TRUE(CopyFileW((uidriver::FolderOfThisProgram() + L"Ombrix.exe").c_str(), exe.c_str(),
                          FALSE));
    notepadsBefore = NotepadIds();
    const auto run = [&](const std::wstring& arguments) {
        return RunSilentlyWatchingWindows(exe, elsewhere.Path(), arguments);
    };
    const auto unchangedBy = [&](const std::wstring& arguments, DWORD code) {
        SCOPED_TRACE(uidriver::Utf8(arguments));
        const FolderContent before = ContentOf(game);
        EXPECT_EQ(run(arguments), std::optional<DWORD>(code));
        EXPECT_EQ(ContentOf(game), before) << Names(ContentOf(game));
    };

    unchangedBy(L"/S", 2); // no game here
    MakeGameFolder();
    game.Write(L"patch.xp3", "official archive");
    const FolderContent original = ContentOf(game);
    unchangedBy(L"/S /D=C:\\x", 64);
    unchangedBy(L"/S /restore", 6);

    const std::wstring log = elsewhere.Path() + L"install.log";
    EXPECT_EQ(run(L"/S \"/LOG=" + log + L"\""), std::optional<DWORD>(0));
    ExpectInstalledOver(original);
    const std::string logged = testsupport::ReadWholeFile(log);
    EXPECT_NE(logged.find("former file kept as "), std::string::npos) << logged;
    EXPECT_NE(logged.find("outcome: done, exit code 0\r\n"), std::string::npos) << logged;

    {
        // The running game holds its archive.
        HANDLE held = CreateFileW((game.Path() + L"patch.xp3").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        unchangedBy(L"/S", 3);
        unchangedBy(L"/S /restore", 3);
        CloseHandle(held);
    }
    {
        // Another copy at work holds its journal.
        const FolderContent before = ContentOf(game);
        HANDLE journal = CreateFileW((game.Path() + L"ombrix-install.journal").c_str(),
                                     GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(journal, INVALID_HANDLE_VALUE);
        EXPECT_EQ(run(L"/S"), std::optional<DWORD>(5));
        CloseHandle(journal);
        FolderContent after = ContentOf(game);
        EXPECT_EQ(after.erase(L"ombrix-install.journal"), 1u);
        EXPECT_EQ(after, before);
    }
    // A run cut off after its commit whose completion cannot rename: the game
    // holds its version text without letting it be replaced.
    {
        const ombrix::JournalRecords records(42);
        const std::string plan =
            records.Begin() + records.Plan({{L"ver", L"ombrix-install.files\\ver",
                                             L"ombrix-install.files\\ver.old", true}});
        game.Write(L"ombrix-install.journal", plan);
        game.MakeFolder(L"ombrix-install.files");
        game.Write(L"ombrix-install.files\\ver", "a later ver");
        game.Write(L"ombrix-install.files\\ver.old", "former ver");
        HANDLE held = CreateFileW((game.Path() + L"ver").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(run(L"/S"), std::optional<DWORD>(4));
        CloseHandle(held);
        EXPECT_EQ(run(L"/S /restore"), std::optional<DWORD>(0)); // recovered first
    }
    EXPECT_EQ(ContentOf(game), original) << Names(ContentOf(game));
    EXPECT_EQ(NotepadIds(), notepadsBefore) << "a Notepad was started";
}

// Under a silent switch, in any spelling, no box ever opens: an unknown
// argument ends the run with 64 and is named on standard error and in the log;
// a log that would be written over a file the run depends on is refused with
// 64 before anything changes; and the log explains the run line by line, each
// line with its time.
TEST_F(OmbrixWindow, SilentRunsNeverOpenABoxAndTheirLogExplains) {
    const std::wstring exe = game.Path() + L"Ombrix.exe";
    ASSERT_TRUE(CopyFileW((uidriver::FolderOfThisProgram() + L"Ombrix.exe").c_str(), exe.c_str(),
                          FALSE));
    const std::wstring log = elsewhere.Path() + L"run.log";
    const std::wstring errors = elsewhere.Path() + L"stderr.txt";
    const auto run = [&](const std::wstring& arguments, const std::wstring& folder) {
        SCOPED_TRACE(uidriver::Utf8(arguments));
        DeleteFileW(log.c_str());
        return RunSilentlyWatchingWindows(exe, folder, arguments, errors);
    };
    // Every line of the log begins with its local time, to the millisecond.
    const auto timed = [](const std::string& text) {
        std::size_t lines = 0;
        for (std::size_t at = 0; at < text.size(); ++lines) {
            const std::size_t end = text.find("\r\n", at);
            const std::string line = text.substr(at, end - at);
            if (line.size() < 24 || line[4] != '-' || line[7] != '-' || line[10] != ' ' ||
                line[13] != ':' || line[16] != ':' || line[19] != '.' || line[23] != ' ' ||
                !std::all_of(line.begin(), line.begin() + 4, ::isdigit)) {
                return false;
            }
            at = end == std::string::npos ? text.size() : end + 2;
        }
        return lines > 0;
    };

    for (const std::wstring arguments : {L"/s /x", L"/S /RESTORE /X", L"/x /s", L"/Log=LOG /S /D=C:\\g"}) {
        std::wstring line = arguments;
        if (const std::size_t at = line.find(L"=LOG"); at != std::wstring::npos) {
            line.replace(at + 1, 3, log);
        }
        SCOPED_TRACE(uidriver::Utf8(line));
        const FolderContent before = ContentOf(game);
        const std::wstring withLog =
            line.find(log) == std::wstring::npos ? line + L" \"/LOG=" + log + L"\"" : line;
        EXPECT_EQ(run(withLog, elsewhere.Path()), std::optional<DWORD>(64));
        EXPECT_EQ(ContentOf(game), before);
        const std::string unknown = arguments.find(L"/D") != std::wstring::npos ? "/D=C:\\\\g"
                                    : arguments.find(L"/X") != std::wstring::npos ? "/X"
                                                                                 : "/x";
        const std::string logged = testsupport::ReadWholeFile(log);
        EXPECT_NE(logged.find("unknown argument \"" + unknown + "\""), std::string::npos) << logged;
        EXPECT_NE(logged.find("exit code 64"), std::string::npos) << logged;
        EXPECT_TRUE(timed(logged)) << logged;
        EXPECT_NE(testsupport::ReadWholeFile(errors).find(unknown), std::string::npos);
    }

    MakeGameFolder();
    const FolderContent original = ContentOf(game);
    // The log never takes the place of what the run reads, writes or keeps,
    // whatever the spelling; nothing changes.
    ASSERT_TRUE(CreateHardLinkW((elsewhere.Path() + L"ver-link").c_str(),
                                (game.Path() + L"ver").c_str(), nullptr));
    const std::wstring gameName = game.Path().substr(0, game.Path().size() - 1);
    const std::wstring parent = gameName.substr(0, gameName.rfind(L'\\') + 1);
    for (const std::wstring& name :
         {game.Path() + L"ver", game.Path() + L"VER", game.Path() + L"patch.xp3",
          game.Path() + L"汉化说明.txt", game.Path() + L"brevanto.exe",
          game.Path() + L"ombrix-install.journal", game.Path() + L"ombrix-install.files",
          game.Path() + L"ombrix-install.files\\run.log", game.Path() + L"汉化补丁备份\\run.log",
          game.Path() + L"Ombrix.exe", game.Path() + L"ver:log", game.Path() + L"ver.",
          parent + L"." + gameName.substr(parent.size() - 1) + L"\\ver",
          elsewhere.Path() + L"ver-link", std::wstring(L"ver")}) {
        SCOPED_TRACE(uidriver::Utf8(name));
        for (const wchar_t* mode : {L"/S", L"/S /restore"}) {
            EXPECT_EQ(run(std::wstring(mode) + L" \"/LOG=" + name + L"\"", game.Path()),
                      std::optional<DWORD>(64));
            EXPECT_EQ(ContentOf(game), original);
        }
    }
    EXPECT_EQ(testsupport::ReadWholeFile(elsewhere.Path() + L"ver-link"), GameVer);

    // Every spelling of the switches installs and restores; the log says what
    // was found, each file step and the outcome.
    EXPECT_EQ(run(L"/s \"/log=" + log + L"\"", elsewhere.Path()), std::optional<DWORD>(0));
    const std::string logged = testsupport::ReadWholeFile(log);
    EXPECT_TRUE(timed(logged)) << logged;
    for (const std::string& expected :
         {uidriver::Utf8(L"Ombrix " + Title + L", patch version 1.0, in " + game.Path()),
          std::string("the game's ver: \"Sarneth\\r\\nKelvara\\r\\n1.0\""),
          std::string("file: create ombrix-install.journal: ok"),
          std::string("file: rename over ombrix-install.files\\ver -> ver: ok"),
          std::string("file: flush folder .: ok"),
          std::string("outcome: done, exit code 0\r\n")}) {
        EXPECT_NE(logged.find(expected), std::string::npos) << expected << "\n" << logged;
    }
    EXPECT_EQ(run(L"/S /Restore", elsewhere.Path()), std::optional<DWORD>(0));
    EXPECT_EQ(ContentOf(game), original) << Names(ContentOf(game));

    // Not the game's folder: the log names what is missing.
    DeleteFileW((game.Path() + L"brevanto.exe").c_str());
    EXPECT_EQ(run(L"/S /LOG=" + log, elsewhere.Path()), std::optional<DWORD>(2));
    EXPECT_NE(testsupport::ReadWholeFile(log).find(
                  "outcome: not the game's folder, exit code 2, " +
                  uidriver::Utf8(game.Path() + L"brevanto.exe")),
              std::string::npos)
        << testsupport::ReadWholeFile(log);
}

TEST_F(OmbrixWindow, AtEveryClientSizeTheRegionAndTheDrawnButtonEndOnTheirBoundaryPixels) {
    struct Probe {
        int at;
        bool inside;
    };
    struct Case {
        const char* name;
        SIZE client;
        POINT drawn; // the drawn button's top left corner
        std::vector<Probe> columns;
        std::vector<Probe> rows;
    };
    const Case cases[] = {
        {"1024 x 768",
         {1024, 768},
         {716, 537},
         {{716, false}, {717, true}, {916, true}, {917, false}},
         {{537, false}, {538, true}, {687, true}, {688, false}}},
        // 1000 x 0.7 is 700 exactly; 700 x 0.7 lies just below 490.
        {"1000 x 768",
         {1000, 768},
         {700, 537},
         {{700, false}, {701, true}, {899, true}, {900, false}},
         {}},
        {"700 x 768",
         {700, 768},
         {489, 537},
         {{489, false}, {490, true}, {689, true}, {690, false}},
         {}},
    };

    // The button pictures are transparent around a panel whose frame is one
    // colour: on the screen, at half size, its first column and row lie half
    // the picture's margin right of and below the drawn button's corner.
    const Picture& normal = OmbrixResources::Get().Button(false);
    const Picture& hover = OmbrixResources::Get().Button(true);
    ASSERT_EQ(normal.Alpha(37, 150), 0);
    ASSERT_EQ(normal.Alpha(38, 150), 255);
    ASSERT_EQ(normal.Alpha(250, 29), 0);
    ASSERT_EQ(normal.Alpha(250, 30), 255);
    const COLORREF frame = normal.Colour(38, 150);
    for (const Picture* picture : {&normal, &hover}) {
        ASSERT_EQ(picture->Colour(39, 150), frame);
        ASSERT_EQ(picture->Colour(250, 30), frame);
        ASSERT_EQ(picture->Colour(250, 31), frame);
    }
    const POINT panel{38 / 2, 30 / 2};
    // Face colours, sampled clear of the frame and the caption.
    const POINT faceOffset{50, 35};
    const COLORREF faceColour[2] = {normal.Colour(faceOffset.x * 2, faceOffset.y * 2),
                                    hover.Colour(faceOffset.x * 2, faceOffset.y * 2)};
    ASSERT_GT(ChannelDistance(faceColour[0], faceColour[1]), 3 * Tolerance);

    Open();
    ASSERT_FALSE(HasFatalFailure());
    RECT window{};
    RECT client{};
    ASSERT_TRUE(GetWindowRect(dialog, &window) && GetClientRect(dialog, &client));
    const SIZE frameSize{(window.right - window.left) - client.right,
                         (window.bottom - window.top) - client.bottom};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetWindowPos(dialog, nullptr, 0, 0, c.client.cx + frameSize.cx,
                                 c.client.cy + frameSize.cy, SWP_NOZORDER | SWP_NOACTIVATE));
        ASSERT_TRUE(uidriver::WaitUntil([&] {
            const SIZE now = uidriver::ClientSize(dialog);
            return now.cx == c.client.cx && now.cy == c.client.cy;
        })) << "the client area is not "
            << c.client.cx << " x " << c.client.cy;

        const POINT face{c.drawn.x + faceOffset.x, c.drawn.y + faceOffset.y};
        const POINT inside{c.drawn.x + 100, c.drawn.y + 75};
        const POINT outside{10, 10};
        const auto showsPicture = [&](bool hovered) {
            return uidriver::WaitUntil(
                [&] { return ChannelDistance(Pixel(face), faceColour[hovered]) <= Tolerance; },
                ChangeTimeout);
        };
        // The move is handled once its picture shows: no settling needed.
        const auto moveTo = [&](POINT p, bool hovered) {
            uidriver::PostMouseMove(dialog, p);
            return showsPicture(hovered);
        };
        // A change of picture repaints everything at the new size.
        MoveTo(outside);
        ASSERT_TRUE(moveTo(inside, true)) << "no hover picture at " << face.x << "," << face.y;

        // The panel's frame starts on the expected column and row, and not a
        // pixel earlier.
        const uidriver::Pixels shown = uidriver::ClientPixels(dialog);
        ASSERT_EQ(shown.width, c.client.cx);
        const auto isFrame = [&](int x, int y) {
            return ChannelDistance(shown.At(x, y), frame) <= Tolerance;
        };
        const int middleRow = c.drawn.y + 75;
        const int middleColumn = c.drawn.x + 125;
        EXPECT_FALSE(isFrame(c.drawn.x + panel.x - 1, middleRow))
            << "the button is drawn left of " << c.drawn.x;
        EXPECT_TRUE(isFrame(c.drawn.x + panel.x, middleRow))
            << "the button is not drawn from " << c.drawn.x << ": "
            << Describe(shown.At(c.drawn.x + panel.x, middleRow));
        EXPECT_FALSE(isFrame(middleColumn, c.drawn.y + panel.y - 1))
            << "the button is drawn above " << c.drawn.y;
        EXPECT_TRUE(isFrame(middleColumn, c.drawn.y + panel.y))
            << "the button is not drawn from " << c.drawn.y;

        std::vector<std::pair<POINT, bool>> probes;
        for (const Probe& p : c.columns) {
            probes.push_back({{p.at, inside.y}, p.inside});
        }
        for (const Probe& p : c.rows) {
            probes.push_back({{inside.x, p.at}, p.inside});
        }
        for (const auto& [at, in] : probes) {
            SCOPED_TRACE(::testing::Message() << "at " << at.x << "," << at.y);
            // From the other picture, so that the move must change it.
            ASSERT_TRUE(moveTo(in ? outside : inside, !in)) << "cannot set the other picture first";
            EXPECT_TRUE(moveTo(at, in)) << (in ? "a move here does not highlight"
                                               : "a move here does not end the highlight");
            uidriver::PostMouseButton(dialog, at, WM_LBUTTONUP);
            if (in) {
                const auto box = TakeMessageBox();
                ASSERT_TRUE(box.has_value()) << "no failure box after a release here";
                EXPECT_EQ(uidriver::Utf8(box->caption), uidriver::Utf8(CheckCaption));
                EXPECT_EQ(uidriver::Utf8(box->text), uidriver::Utf8(PlaceInGameFolder));
            } else {
                // A move queued after the release shows once the release was handled.
                EXPECT_TRUE(moveTo(inside, true));
                ExpectNoMessageBox();
                // A wrong box is closed, so that it does not mislead the next probes.
                if (HWND stray = installer->FindMessageBox(dialog, true)) {
                    uidriver::DismissMessageBox(stray);
                    uidriver::WaitUntil([stray] { return !IsWindow(stray); });
                }
            }
        }
        ExpectDialogStays();
    }
    EXPECT_TRUE(elsewhere.Entries().empty());
}

// A suite of its own, run as a test of its own: a thousand repaints take a
// minute or two under Wine, and its run ends only when its progress stalls.
using OmbrixWindowSoak = OmbrixWindow;

TEST_F(OmbrixWindowSoak, AThousandHoverChangesLeaveTheInstallersHoldingsWhereTheyWere) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    const Geometry& g = *geometry;
    // Alternately inside and outside the region; each move changes the picture,
    // and the next one waits until the change shows.
    int changes = 0;
    const auto change = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const bool hover = (changes % 2) == 0;
            uidriver::PostMouseMove(dialog, hover ? g.Face() : g.LeftOfButton());
            ++changes;
            if (!FaceBecomes(hover)) {
                return false;
            }
            // Progress for the harness, which ends the run only when it stalls.
            if (changes % 100 == 0) {
                std::cout << "[ PROGRESS ] " << changes << " changes" << std::endl;
            }
        }
        return true;
    };
    // The first paints load the codecs and fill caches for good.
    ASSERT_TRUE(change(20)) << "change " << changes << " did not show";
    Settle();
    const uidriver::ResourceUse before = installer->Resources();
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(change(1000)) << "change " << changes << " did not show";
    Settle();
    const uidriver::ResourceUse after = installer->Resources();
    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_TRUE(installer->Running());

    std::string unreported;
    const auto compare = [&](const char* what, const auto& b, const auto& a,
                             unsigned long long slack) {
        if (!b || !a) {
            unreported += std::string(unreported.empty() ? "" : ", ") + what;
            return;
        }
        const auto from = static_cast<unsigned long long>(*b);
        const auto to = static_cast<unsigned long long>(*a);
        EXPECT_LE(to, from + slack) << what << " grew from " << from << " to " << to;
    };
    compare("GDI objects", before.gdiObjects, after.gdiObjects, 8);
    compare("user objects", before.userObjects, after.userObjects, 8);
    compare("handles", before.handles, after.handles, 8);
    // One leaked button picture per change would be 600 MB.
    compare("private memory", before.privateBytes, after.privateBytes, 32ull << 20);
    std::cout << "[ NOTE     ] 1000 hover changes in " << elapsed << " ms";
    if (!unreported.empty()) {
        std::cout << "; not reported by this platform, not compared: " << unreported;
    }
    std::cout << "\n";
    if (!before.gdiObjects && !before.handles) {
        GTEST_SKIP() << "the platform reports neither GDI objects nor handles of another process";
    }
}

} // namespace
} // namespace ombrix
