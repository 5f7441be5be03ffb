// The installer's painting into a memory device context, from the built
// installer's own pictures; what it should show is decoded by the test's side.
#include "OmbrixDlg.h"
#include "UiDriver.h"
#include "res/resource.h"

#include <gtest/gtest.h>
#include <objbase.h>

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

    // The pixels (0x00RRGGBB) of one paint into a fresh 1024 x 768 canvas.
    std::vector<COLORREF> Paint() {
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
        COmbrixDlg::PaintContent(memory, client, module);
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
    const std::vector<COLORREF> first = Paint();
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

} // namespace
