// Reading the state of another program's windows.
#include "DriverInternal.h"
#include "UiDriver.h"

#include <algorithm>

namespace uidriver {

using internal::AnswerTimeout;

namespace internal {

namespace {

BOOL CALLBACK CollectChildren(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

} // namespace

// EnumChildWindows also visits children of children, so entries whose immediate parent is another
// window are dropped afterwards.
std::vector<HWND> DirectChildren(HWND parent) {
    std::vector<HWND> all;
    EnumChildWindows(parent, CollectChildren, reinterpret_cast<LPARAM>(&all));
    all.erase(
        std::remove_if(all.begin(), all.end(), [parent](HWND w) { return GetParent(w) != parent; }),
        all.end());
    return all;
}

} // namespace internal

namespace {

DWORD ThreadOf(HWND window) {
    return GetWindowThreadProcessId(window, nullptr);
}

} // namespace

std::wstring Text(HWND window) {
    // GetWindowText gives nothing for the controls of another process; WM_GETTEXT does.
    DWORD_PTR length = 0;
    // The timeout keeps a program that has stopped answering from blocking the caller; no answer
    // yields an empty string.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, Scaled(AnswerTimeout), &length)) {
        return {};
    }
    // WM_GETTEXT counts the terminating null in its buffer size but not in its result: for "Save",
    // length is 4, the buffer 5 and copied 4.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_NORMAL, Scaled(AnswerTimeout), &copied);
    // The text may change between the two messages, so the smaller count wins. If the second
    // message times out, copied is still 0 and the result is empty.
    text.resize(std::min<std::size_t>(copied, length));
    return text;
}

std::wstring ClassName(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

LONG_PTR Style(HWND window) {
    return GetWindowLongPtrW(window, GWL_STYLE);
}

RECT RectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // For a top-level window GetParent may return its owner, so only WS_CHILD windows are
    // converted; others keep screen coordinates.
    HWND parent = (Style(window) & WS_CHILD) ? GetParent(window) : nullptr;
    if (parent != nullptr) {
        // The RECT is passed as two points, its top-left and bottom-right corners.
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    }
    return rect;
}

SIZE ClientSize(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

bool IsChecked(HWND button) {
    DWORD_PTR state = 0;
    // Without an answer state stays 0, which reads as unchecked; the indeterminate state also
    // gives false.
    SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_NORMAL, Scaled(AnswerTimeout), &state);
    return state == BST_CHECKED;
}

bool IsShown(HWND window) {
    return IsWindowVisible(window) != FALSE;
}

bool IsEnabled(HWND window) {
    return IsWindowEnabled(window) != FALSE;
}

HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless cbSize is set beforehand.
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(ThreadOf(window), &info) ? info.hwndFocus : nullptr;
}

HWND Child(HWND parent, int id) {
    return GetDlgItem(parent, id);
}

} // namespace uidriver
