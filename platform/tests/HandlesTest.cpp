// The handle owners: what counts as empty, that moving hands the handle over
// once, and that each kind gives its handle back the way its kind needs.
#include "Handles.h"

#include <gtest/gtest.h>

#include <utility>

namespace platform {
namespace {

// GetHandleInformation fails for a closed handle, so its result shows whether the handle is still
// open without changing it.
bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// The two owners use opposite empty values, null for kernel handles and INVALID_HANDLE_VALUE for
// searches, yet each must treat both as empty.
TEST(UniqueHandle, FailedOpensAreEmptyAndAMovedHandleIsClosedOnce) {
    EXPECT_FALSE(unique_handle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(unique_handle(INVALID_HANDLE_VALUE).get(), nullptr);
    EXPECT_FALSE(unique_handle(nullptr));
    EXPECT_FALSE(unique_find(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(unique_find(nullptr));

    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    unique_handle first(raw);
    unique_handle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    unique_handle third;
    third = std::move(second);
    EXPECT_FALSE(second);
    // Two moves have emptied the earlier owners without closing anything; only the reset of the
    // last owner does that.
    EXPECT_TRUE(IsOpen(raw));
    third.reset();
    EXPECT_FALSE(IsOpen(raw));

    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        unique_handle owner(kept);
        // Release leaves the owner empty, so its destructor has nothing to close and the test must
        // close the handle itself.
        EXPECT_EQ(owner.release(), kept);
    }
    EXPECT_TRUE(IsOpen(kept));
    CloseHandle(kept);
}

// The font is declared outside the inner block so that it outlives its selection: the former font
// goes back into the context before this one is deleted.
TEST(UniqueHandle, ASelectionPutsTheFormerObjectBackIntoItsDeviceContext) {
    auto screen = TakeWindowDC(nullptr);
    ASSERT_TRUE(screen);
    const HGDIOBJ before = GetCurrentObject(screen.get(), OBJ_FONT);
    const unique_hfont font(
        CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
    ASSERT_TRUE(font);
    {
        auto selected = SelectInto(screen.get(), font.get());
        // Moved into another owner, the selection is still undone once.
        const auto moved = std::move(selected);
        // The move carried the device context along with the former object, so the new owner can
        // restore it at the block's end while the emptied one does nothing.
        EXPECT_EQ(GetCurrentObject(screen.get(), OBJ_FONT), font.get());
    }
    EXPECT_EQ(GetCurrentObject(screen.get(), OBJ_FONT), before);
    const auto moved = std::move(screen);
    EXPECT_FALSE(screen);
    EXPECT_TRUE(moved);
}

TEST(UniqueHandle, AScopeExitRunsOnceUnlessDismissed) {
    int runs = 0;
    {
        scope_exit count([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);
    {
        // Dismissing disarms the guard before its scope ends, so the count stays at 1 from the
        // first block.
        scope_exit count([&] { ++runs; });
        count.dismiss();
    }
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace platform
