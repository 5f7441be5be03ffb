// A window for the driver's own test of Process::Settle: work that takes the
// thread a while and releases more work behind it, in each of the ways a
// program's does. Every handler takes StepMs, as a slow program's would, so
// that work still queued is not done by chance when the driver looks.
//
// Its title tells what it has done: "<steps> <typed characters>".
#include <windows.h>

#include <string>

namespace {

constexpr UINT Chain = WM_APP;          // wParam steps still to go; lParam 1: a box after the last
constexpr UINT PaintIn = WM_APP + 1;    // wParam the colour to paint the client area in
constexpr UINT OpenHidden = WM_APP + 2; // a dialog owned by the window, never shown
constexpr DWORD StepMs = 20;

int steps = 0;
std::wstring typed;
COLORREF colour = RGB(255, 255, 255);

INT_PTR CALLBACK NothingToDo(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

void ShowState(HWND window) {
    SetWindowTextW(window, (std::to_wstring(steps) + L" " + typed).c_str());
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case Chain:
        Sleep(StepMs);
        ++steps;
        ShowState(window);
        if (wParam > 1) {
            PostMessageW(window, Chain, wParam - 1, lParam);
        } else if (lParam == 1) {
            MessageBoxW(window, L"the end of the chain", L"SettleTarget", MB_OK);
        }
        return 0;
    case OpenHidden: {
        // A template without WS_VISIBLE, as MessageBox's box is before its
        // loop first finds the queue empty.
        struct alignas(DWORD) {
            DLGTEMPLATE header;
            WORD menu, windowClass, title;
        } dialog{{DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, 0, 0, 100, 40}, 0, 0, 0};
        CreateDialogIndirectParamW(nullptr, &dialog.header, window, NothingToDo, 0);
        return 0;
    }
    case WM_CHAR:
        Sleep(StepMs);
        typed += static_cast<wchar_t>(wParam);
        ShowState(window);
        return 0;
    case PaintIn:
        colour = static_cast<COLORREF>(wParam);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        Sleep(StepMs);
        HBRUSH brush = CreateSolidBrush(colour);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"SettleTarget";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"SettleTarget", L"0 ", WS_OVERLAPPEDWINDOW, 40, 40, 240, 160,
                                  nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
