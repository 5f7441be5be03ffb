// The installer's window picture, made ready from the built installer's own
// pictures and painted into a memory device context; what it should show is
// decoded by the test's side.
#include "OmbrixDlg.h"
#include "Picture.h"
#include "UiDriver.h"
#include "resource.h"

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

    // The pixels (0x00RRGGBB) of one paint of the whole of `picture`, made for a
    // 1024 x 768 client area, in the given state into a fresh canvas of that
    // size. The canvas starts as Unpainted.
    static constexpr COLORREF Unpainted = 0x00FF00FF;
    static std::vector<COLORREF> Paint(const ombrix::WindowPicture& picture, bool hover) {
        const RECT client{0, 0, 1024, 768};
        const ombrix::Picture canvas = ombrix::BlankPicture(client.right, client.bottom);
        auto* pixels = reinterpret_cast<COLORREF*>(canvas.firstRow);
        std::fill_n(pixels, client.right * client.bottom, Unpainted);
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ former = SelectObject(memory, canvas.bitmap.get());
        COmbrixDlg::PaintContent(memory, client, picture, hover);
        GdiFlush();
        SelectObject(memory, former);
        DeleteDC(memory);
        return std::vector<COLORREF>(pixels, pixels + client.right * client.bottom);
    }

    HMODULE module = nullptr;
};

// The buttons are premultiplied once for the picture's life: neither paints,
// nor changes of state, nor making the picture again at another client size and
// back darken them.
TEST_F(Painting, PaintsStateChangesAndOtherSizesNeverDarkenTheButton) {
    ombrix::WindowPicture picture(module, 1024, 768);
    EXPECT_FALSE(picture.Failure().has_value());
    const std::vector<COLORREF> first = Paint(picture, false);
    const std::vector<COLORREF> hovered = Paint(picture, true);
    EXPECT_NE(first, hovered);
    ASSERT_EQ(Paint(picture, false), first);
    picture.FitTo(700, 500);
    picture.FitTo(1024, 768);
    ASSERT_EQ(Paint(picture, false), first) << "made again, the picture is not the same";
    ASSERT_EQ(Paint(picture, true), hovered) << "made again, the picture is not the same";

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

// Every load holds the straight pixels the test's own decoder reads, in memory
// of its own, so one load's premultiplying cannot reach the next.
TEST_F(Painting, EveryLoadIsAFreshCopyOfTheStraightPixels) {
    for (const int id : {IDB_BACKGROUND, IDB_BUTTON_NORMAL, IDB_BUTTON_HOVER}) {
        SCOPED_TRACE(id);
        const uidriver::DecodedPicture expected =
            uidriver::DecodePngResource(module, static_cast<WORD>(id));
        ASSERT_GT(expected.width, 0);
        const auto pixels = [](const ombrix::Picture& p) {
            std::vector<std::uint8_t> bytes;
            for (int y = 0; y < p.height; ++y) {
                const std::uint8_t* row = p.firstRow + y * p.pitch;
                bytes.insert(bytes.end(), row, row + p.width * 4);
            }
            return bytes;
        };
        const ombrix::Picture first = ombrix::LoadPngResource(module, id);
        ASSERT_TRUE(first.bitmap) << std::hex << first.error;
        ASSERT_EQ(first.width, expected.width);
        ASSERT_EQ(first.height, expected.height);
        EXPECT_EQ(pixels(first), expected.bgra);
        ombrix::PremultiplyInPlace(first.firstRow, first.width, first.height, first.pitch);
        std::fill_n(first.firstRow, 4 * first.width, std::uint8_t{0x5A});
        const ombrix::Picture second = ombrix::LoadPngResource(module, id);
        ASSERT_TRUE(second.bitmap) << std::hex << second.error;
        EXPECT_NE(second.firstRow, first.firstRow);
        EXPECT_EQ(pixels(second), expected.bgra) << "a load saw what an earlier one changed";
    }
}

// A picture the codecs refuse is refused at every load, with the same reason:
// its failure is not kept as a success.
TEST_F(Painting, APictureThatCannotBeDecodedFailsAtEveryLoad) {
    HMODULE damaged = uidriver::LoadResourcesOf(uidriver::FolderOfThisProgram() +
                                                L"libinstaller_damaged_payload.dll");
    ASSERT_NE(damaged, nullptr);
    ASSERT_NE(FindResourceW(damaged, MAKEINTRESOURCEW(IDB_BUTTON_HOVER), L"PNG"), nullptr);
    const ombrix::Picture first = ombrix::LoadPngResource(damaged, IDB_BUTTON_HOVER);
    EXPECT_FALSE(first.bitmap);
    EXPECT_TRUE(FAILED(first.error)) << std::hex << first.error;
    const ombrix::Picture second = ombrix::LoadPngResource(damaged, IDB_BUTTON_HOVER);
    EXPECT_FALSE(second.bitmap);
    EXPECT_EQ(second.error, first.error);
    // The good picture of the same id in another module is not taken for it.
    EXPECT_TRUE(ombrix::LoadPngResource(module, IDB_BUTTON_HOVER).bitmap);
    EXPECT_FALSE(ombrix::LoadPngResource(damaged, IDB_BUTTON_HOVER).bitmap);
    FreeLibrary(damaged);
}

// A module without the background (the damaged-payload test module holds the
// payload and a hover button that is no PNG): the picture still covers the
// whole client area, puts a plain panel with a caption where the button goes,
// and says which picture failed and why, for the box the window then shows once.
TEST_F(Painting, APictureThatCannotBeLoadedIsReplacedAndReported) {
    HMODULE bare = uidriver::LoadResourcesOf(uidriver::FolderOfThisProgram() +
                                             L"libinstaller_damaged_payload.dll");
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(FindResourceW(bare, MAKEINTRESOURCEW(IDB_BACKGROUND), L"PNG"), nullptr);
    const ombrix::WindowPicture picture(bare, 1024, 768);
    const std::optional<ombrix::PictureFailure>& failure = picture.Failure();
    ASSERT_TRUE(failure.has_value()) << "a failed picture went unreported";
    EXPECT_EQ(failure->resourceId, IDB_BACKGROUND);
    const HRESULT code = static_cast<HRESULT>(failure->code);
    EXPECT_TRUE(code == HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND) ||
                code == HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND))
        << std::hex << failure->code;
    for (const bool hover : {false, true}) {
        SCOPED_TRACE(hover ? "hover" : "normal");
        const std::vector<COLORREF> shown = Paint(picture, hover);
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
    FreeLibrary(bare);
}

} // namespace
