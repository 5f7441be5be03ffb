// Keys and pointer input, given as a player's input reaches a program.
#include "UiDriver.h"

#include <iterator>
#include <utility>
#include <vector>

namespace uidriver {
namespace {

// These keys share their scan codes with keys of the numeric keypad: left arrow and keypad 4 are
// both 0x4B. Only the extended flag tells them apart, so a key missing from this list would reach
// the program looking like its keypad twin.
bool IsExtendedKey(WORD vk) {
    switch (vk) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
        return true;
    default:
        return false;
    }
}

// The key goes by its virtual code; the scan code is filled in as well, for programs that read it
// from the key message.
INPUT KeyInput(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

// Makes `topLevel` the foreground window and waits until it is.
bool Activate(HWND topLevel) {
    if (GetForegroundWindow() == topLevel) {
        return true;
    }
    // This is only a request, which Windows may refuse or carry out later, so the result comes
    // from looking at the foreground window again.
    SetForegroundWindow(topLevel);
    return WaitUntil([topLevel] { return GetForegroundWindow() == topLevel; }, 2000);
}

// Posts a left click (button down, button up) at `point`, in the client
// coordinates of `window`.
void PostClickAt(HWND window, POINT point) {
    PostMouseMove(window, point);
    PostMouseButton(window, point, WM_LBUTTONDOWN);
    PostMouseButton(window, point, WM_LBUTTONUP);
}

} // namespace

// SendInput feeds whatever window has the focus, so nothing is sent unless the window came to the
// front. True means that the system took all the events, not that the program has handled them.
bool PressKey(HWND topLevel, WORD vk, unsigned modifiers) {
    if (!Activate(topLevel)) {
        return false;
    }
    std::vector<INPUT> inputs;
    const std::pair<unsigned, WORD> held[] = {
        {Ctrl, VK_CONTROL}, {Alt, VK_MENU}, {Shift, VK_SHIFT}};
    for (const auto& [flag, key] : held) {
        if (modifiers & flag) {
            inputs.push_back(KeyInput(key, false));
        }
    }
    inputs.push_back(KeyInput(vk, false));
    inputs.push_back(KeyInput(vk, true));
    // Modifiers go up in the reverse of the order they went down. Ctrl+Shift+A makes six events:
    // Ctrl down, Shift down, A down, A up, Shift up, Ctrl up.
    for (auto it = std::rbegin(held); it != std::rend(held); ++it) {
        if (modifiers & it->first) {
            inputs.push_back(KeyInput(it->second, true));
        }
    }
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
           inputs.size();
}

void PostMouseButton(HWND window, POINT point, UINT message) {
    const WPARAM keys = (message == WM_LBUTTONDOWN)   ? MK_LBUTTON
                        : (message == WM_RBUTTONDOWN) ? MK_RBUTTON
                                                      : 0;
    PostMessageW(window, message, keys, MAKELPARAM(point.x, point.y));
}

void PostMouseMove(HWND window, POINT point) {
    PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(point.x, point.y));
}

// The click is only posted, so the program may not have handled it when this returns true. The
// point is the middle of the client area: a size of 75 by 23 gives (37, 11).
bool Click(HWND control) {
    if (!IsShown(control) || !IsEnabled(control)) {
        return false;
    }
    const SIZE size = ClientSize(control);
    PostClickAt(control, POINT{size.cx / 2, size.cy / 2});
    return true;
}

} // namespace uidriver
