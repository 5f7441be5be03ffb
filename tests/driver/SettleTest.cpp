// Process::Settle against a window whose every handler is slow and releases
// more work behind it (SettleTarget.cpp): once Settle returns, all of it is
// done, read at once and never waited for.
#include "MessageBoxes.h"
#include "UiDriver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using uidriver::Process;

namespace {

constexpr UINT Chain = WM_APP;
constexpr UINT PaintIn = WM_APP + 1;
constexpr UINT OpenHidden = WM_APP + 2;
constexpr DWORD StartTimeout = 60000;

class Settle : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual display's pointer is shared by every window: away from it.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        const std::wstring folder = uidriver::FolderOfThisProgram();
        target.emplace(Process::Start(folder + L"uidriver_settle_target.exe", folder));
        window = target->WaitForWindow(L"SettleTarget", nullptr, StartTimeout);
        ASSERT_NE(window, nullptr) << "the target's window does not show";
        ASSERT_TRUE(target->Settle(window)) << "a window at rest does not settle";
    }

    // Steps done and characters typed, as the title tells them.
    std::pair<int, std::wstring> State() const {
        const std::wstring title = uidriver::Text(window);
        const std::size_t space = title.find(L' ');
        return {std::stoi(title.substr(0, space)), title.substr(space + 1)};
    }

    std::optional<Process> target;
    HWND window = nullptr;
};

TEST_F(Settle, AChainOfPostedMessagesEachPostingTheNextIsHandledToItsEnd) {
    for (const int length : {1, 40}) {
        SCOPED_TRACE(length);
        const int before = State().first;
        ASSERT_TRUE(PostMessageW(window, Chain, length, 0));
        ASSERT_TRUE(target->Settle(window));
        EXPECT_EQ(State().first, before + length);
    }
}

TEST_F(Settle, TypedKeysAndTheCharactersTheyMakeAreHandled) {
    // Keys come through the hardware queue, which the thread reads only after
    // every posted message, and each makes a character posted in turn.
    const std::wstring word = L"settledriver";
    for (const wchar_t c : word) {
        ASSERT_TRUE(uidriver::PressKey(window, static_cast<WORD>(towupper(c))));
    }
    ASSERT_TRUE(target->Settle(window));
    EXPECT_EQ(uidriver::Utf8(State().second), uidriver::Utf8(word));
}

TEST_F(Settle, WhatAHandlerPaintedIsOnTheScreen) {
    const POINT middle{uidriver::ClientSize(window).cx / 2, uidriver::ClientSize(window).cy / 2};
    for (const COLORREF colour : {RGB(200, 30, 30), RGB(30, 200, 30), RGB(30, 30, 200)}) {
        ASSERT_TRUE(PostMessageW(window, PaintIn, colour, 0));
        ASSERT_TRUE(target->Settle(window));
        EXPECT_EQ(uidriver::PixelAt(window, middle), colour);
    }
}

TEST_F(Settle, AMessageBoxOpenedAtTheEndOfAChainIsThereOnceSettled) {
    ASSERT_TRUE(PostMessageW(window, Chain, 30, 0));
    EXPECT_TRUE(uidriver::ShowsNoMessageBox(*target, window)) << "a box without a cause";

    ASSERT_TRUE(PostMessageW(window, Chain, 30, 1));
    EXPECT_FALSE(uidriver::ShowsNoMessageBox(*target, window)) << "the box was missed";
    const std::optional<uidriver::TakenMessageBox> box =
        uidriver::TakeMessageBox(*target, 10000, window);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(uidriver::Utf8(box->text), "the end of the chain");
    EXPECT_TRUE(box->closed);
}

TEST_F(Settle, ABoxNotShownYetCounts) {
    // MessageBox shows its box only once the box's loop first finds the queue
    // empty, which may come after the thread settled.
    ASSERT_TRUE(PostMessageW(window, OpenHidden, 0, 0));
    EXPECT_FALSE(uidriver::ShowsNoMessageBox(*target, window));
    EXPECT_EQ(target->FindMessageBox(window), nullptr) << "a hidden dialog among the shown";
}

TEST_F(Settle, AnEndedProgramDoesNotSettle) {
    target->Kill();
    EXPECT_FALSE(target->Settle(window));
}

} // namespace
