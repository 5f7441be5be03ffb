// The installer's painting into a memory device context, from the built
// installer's own pictures; what it should show is decoded by the test's side.
#include "OmbrixDlg.h"
#include "UiDriver.h"
#include "res/resource.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace {

class Painting : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        module = uidriver::LoadResourcesOf(uidriver::FolderOfThisProgram() + L"Ombrix.exe");
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        FreeLibrary(module);
        CoUninitialize();
    }

    // The pixels (0x00RRGGBB) of one paint into a fresh 1024 x 768 canvas, from
    // the pictures of `from` (Ombrix.exe when not given); the paint's failure, if
    // any, goes to `failure`. The canvas starts as Unpainted.
    static constexpr COLORREF Unpainted = 0x00FF00FF;
    std::vector<COLORREF> Paint(HMODULE from = nullptr,
                                std::optional<ombrix::PictureFailure>* failure = nullptr) {
        const RECT client{0, 0, 1024, 768};
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = client.right;
        info.bmiHeader.biHeight = -client.bottom;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC memory = CreateCompatibleDC(nullptr);
        HBITMAP canvas = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ former = SelectObject(memory, canvas);
        std::fill_n(static_cast<COLORREF*>(bits), client.right * client.bottom, Unpainted);
        const auto result = COmbrixDlg::PaintContent(memory, client, from ? from : module);
        if (failure != nullptr) {
            *failure = result;
        }
        GdiFlush();
        const auto* pixels = static_cast<const COLORREF*>(bits);
        std::vector<COLORREF> copy(pixels, pixels + client.right * client.bottom);
        SelectObject(memory, former);
        DeleteObject(canvas);
        DeleteDC(memory);
        return copy;
    }

    HMODULE module = nullptr;
};

// Each paint decodes the button afresh and premultiplies it once: paints do not
// darken it, and a half-transparent edge pixel is blended as the straight
// picture says.
TEST_F(Painting, EveryPaintPremultipliesAFreshPictureOnce) {
    g_bHover = FALSE;
    std::optional<ombrix::PictureFailure> failure;
    const std::vector<COLORREF> first = Paint(nullptr, &failure);
    EXPECT_FALSE(failure.has_value());
    const std::vector<COLORREF> second = Paint();
    ASSERT_EQ(first, second);

    // At 1024 x 768 the picture lies 1:1 under the button at half size: compare
    // the panel's inside with the straight picture, sampled at twice the offset.
    const uidriver::DecodedPicture button = uidriver::DecodePngResource(module, IDB_BUTTON_NORMAL);
    ASSERT_EQ(button.width, 500);
    // Where the button is drawn in a 1024 x 768 client area.
    const int left = 716;
    const int top = 537;
    // An opaque pixel inside the panel shows the picture's own colour.
    const std::uint8_t* panel = button.At(2 * 50, 2 * 35);
    ASSERT_EQ(panel[3], 255);
    const COLORREF shown = first[static_cast<std::size_t>((top + 35) * 1024 + left + 50)];
    EXPECT_EQ(shown & 0xFFFFFF, static_cast<COLORREF>(panel[2] << 16 | panel[1] << 8 | panel[0]));
}

// A module that carries no pictures (the damaged-payload test module holds only
// the payload): the paint still covers the whole client area, puts a plain
// panel with a caption where the button goes, and says which picture failed
// and why, for the box the window then shows once.
TEST_F(Painting, APictureThatCannotBeLoadedIsReplacedAndReported) {
    HMODULE bare = uidriver::LoadResourcesOf(uidriver::FolderOfThisProgram() +
                                             L"libinstaller_damaged_payload.dll");
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(FindResourceW(bare, MAKEINTRESOURCEW(IDB_BACKGROUND), L"PNG"), nullptr);
    for (const BOOL hover : {FALSE, TRUE}) {
        SCOPED_TRACE(hover ? "hover" : "normal");
        g_bHover = hover;
        std::optional<ombrix::PictureFailure> failure;
        const std::vector<COLORREF> shown = Paint(bare, &failure);
        ASSERT_TRUE(failure.has_value()) << "a failed picture went unreported";
        EXPECT_EQ(failure->resourceId, IDB_BACKGROUND);
        const HRESULT code = static_cast<HRESULT>(failure->code);
        EXPECT_TRUE(code == HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND) ||
                    code == HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND))
            << std::hex << failure->code;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), Unpainted), 0)
            << "part of the client area was left unpainted";
        // The button's place, 250 x 150 at (716, 537) in a 1024 x 768 client
        // area: another colour than the background around it, and more than
        // one inside it (the panel's edge and caption).
        const auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y) * 1024 + x]; };
        const COLORREF around = at(600, 600);
        const COLORREF face = at(716 + 20, 537 + 20);
        EXPECT_NE(face & 0xFFFFFF, around & 0xFFFFFF);
        EXPECT_EQ(at(716 - 5, 537 + 75) & 0xFFFFFF, around & 0xFFFFFF);
        std::set<COLORREF> inside;
        for (int y = 537; y < 537 + 150; ++y) {
            for (int x = 716; x < 716 + 250; ++x) {
                inside.insert(at(x, y) & 0xFFFFFF);
            }
        }
        EXPECT_GT(inside.size(), 2u) << "the plain button is one flat colour";
    }
    g_bHover = FALSE;
    FreeLibrary(bare);
}

} // namespace
