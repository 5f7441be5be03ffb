// Times a hover change as the player sees it, from outside the installer: the
// bench posts a pointer move into (or out of) the button region of a running
// Ombrix.exe and reads the screen until the button's face shows the other
// picture. Each change is alternated with the same change in the floor: a
// minimal window of the same client size that, on a change, invalidates the
// drawn button and copies it from a picture made ready before it showed (this
// program, started again with --floor). Between two timed changes each window
// is let settle, untimed. Prints the best and the median of both, and their
// ratios. Not a test.
//
//   installer_paint_bench [runs]
#include "ButtonArt.h"
#include "Picture.h"
#include "TempFolder.h"
#include "Timing.h"
#include "UiDriver.h"
#include "resource.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using benchtiming::Median;
using benchtiming::Now;

const wchar_t FloorTitle[] = L"paint floor";
// Where the face of the button is read, from the drawn button's corner: plain
// panel, clear of the frame and the caption, inside the region.
constexpr POINT FaceOffset{50, 35};
// The screen keeps 8 bits per channel; only the installer's blend may round.
constexpr int Tolerance = 6;
// A change that takes longer than this is not waited for: the run fails.
constexpr double GiveUpSeconds = 30;

int ChannelDistance(COLORREF a, COLORREF b) {
    return std::max({std::abs(int(GetRValue(a)) - int(GetRValue(b))),
                     std::abs(int(GetGValue(a)) - int(GetGValue(b))),
                     std::abs(int(GetBValue(a)) - int(GetBValue(b)))});
}

// The installer's pictures, decoded by the driver.
struct Pictures {
    uidriver::DecodedPicture background;
    uidriver::DecodedPicture button[2]; // normal, hover

    static std::optional<Pictures> Of(const std::wstring& installer) {
        HMODULE module = uidriver::LoadResourcesOf(installer);
        if (module == nullptr) {
            return std::nullopt;
        }
        Pictures pictures;
        pictures.background = uidriver::DecodePngResource(module, IDB_BACKGROUND);
        pictures.button[0] = uidriver::DecodePngResource(module, IDB_BUTTON_NORMAL);
        pictures.button[1] = uidriver::DecodePngResource(module, IDB_BUTTON_HOVER);
        FreeLibrary(module);
        if (pictures.background.width == 0 || pictures.button[0].width == 0 ||
            pictures.button[1].width == 0) {
            return std::nullopt;
        }
        return pictures;
    }

    COLORREF Face(bool hover) const {
        return button[hover].Colour(FaceOffset.x * 2, FaceOffset.y * 2);
    }
    ombrix::PixelRect Button(int w, int h) const {
        return ombrix::DrawnButtonRect(w, h, button[0].width, button[0].height);
    }
};

// ---- The floor -----------------------------------------------------------------

// The least a window can do for a hover change: two pictures of its client
// area made before it shows, the background with the button's face in either
// state, and on a change the drawn button's rectangle invalidated and copied
// from the state's picture in WM_PAINT. Each picture stays selected into a
// memory device context of its own for the run.
struct Floor {
    int width = 0;
    int height = 0;
    ombrix::PixelRect button{};
    ombrix::Picture frames[2];
    HDC frameDcs[2] = {};
    bool hover = false;
};
Floor theFloor;

ombrix::Picture MakeFrame(const Pictures& pictures, int w, int h, bool hover) {
    const uidriver::DecodedPicture& decoded = pictures.background;
    ombrix::Picture background = ombrix::BlankPicture(decoded.width, decoded.height);
    ombrix::Picture frame = ombrix::BlankPicture(w, h);
    if (!background.bitmap || !frame.bitmap) {
        return {};
    }
    std::copy(decoded.bgra.begin(), decoded.bgra.end(), background.firstRow);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ former = SelectObject(dc, frame.bitmap.get());
    ombrix::DrawStretched(dc, background, {0, 0, w, h});
    const ombrix::PixelRect b = pictures.Button(w, h);
    const RECT face{b.left, b.top, b.left + b.width, b.top + b.height};
    HBRUSH brush = CreateSolidBrush(pictures.Face(hover));
    FillRect(dc, &face, brush);
    DeleteObject(brush);
    GdiFlush();
    SelectObject(dc, former);
    DeleteDC(dc);
    return frame;
}

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEMOVE: {
        const bool inside = ombrix::IsInButtonRegion(static_cast<short>(LOWORD(lParam)),
                                                     static_cast<short>(HIWORD(lParam)),
                                                     theFloor.width, theFloor.height);
        if (inside != theFloor.hover) {
            theFloor.hover = inside;
            const RECT button{theFloor.button.left, theFloor.button.top,
                              theFloor.button.left + theFloor.button.width,
                              theFloor.button.top + theFloor.button.height};
            InvalidateRect(window, &button, FALSE);
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        const RECT& r = paint.rcPaint;
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top,
               theFloor.frameDcs[theFloor.hover], r.left, r.top, SRCCOPY);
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

int RunFloor(int w, int h, int x, int y) {
    const std::optional<Pictures> pictures =
        Pictures::Of(uidriver::FolderOfThisProgram() + L"Ombrix.exe");
    if (!pictures) {
        return 1;
    }
    theFloor.width = w;
    theFloor.height = h;
    theFloor.button = pictures->Button(w, h);
    for (int state = 0; state < 2; ++state) {
        theFloor.frames[state] = MakeFrame(*pictures, w, h, state == 1);
        if (!theFloor.frames[state].bitmap) {
            return 1;
        }
        theFloor.frameDcs[state] = CreateCompatibleDC(nullptr);
        SelectObject(theFloor.frameDcs[state], theFloor.frames[state].bitmap.get());
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = FloorProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"PaintFloor";
    RegisterClassW(&windowClass);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT frame{0, 0, w, h};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, FloorTitle, style, x, y,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}

// ---- The bench -----------------------------------------------------------------

// One window under measure: the process, its window, where its face is read on
// the screen (the top-level window's device context, held for the run), and
// its times.
struct Subject {
    Subject(const char* n, uidriver::Process p, HWND w)
        : name(n), process(std::move(p)), window(w) {}

    const char* name;
    uidriver::Process process;
    HWND window;
    HDC screen = nullptr;
    POINT face{};
    std::vector<double> seconds;
};

// A move to `to`, posted, and the time until the face shows `colour`; empty
// when it did not within the limit.
std::optional<double> TimeChange(Subject& s, POINT to, COLORREF colour) {
    const double start = Now();
    uidriver::PostMouseMove(s.window, to);
    while (ChannelDistance(GetPixel(s.screen, s.face.x, s.face.y), colour) > Tolerance) {
        if (Now() - start > GiveUpSeconds) {
            return std::nullopt;
        }
    }
    return Now() - start;
}

// The top-level window's device context, and `client` in its coordinates.
HDC ScreenOf(HWND window, POINT& client) {
    MapWindowPoints(window, GetAncestor(window, GA_ROOT), &client, 1);
    return GetDC(GetAncestor(window, GA_ROOT));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--floor") {
        return RunFloor(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                        std::atoi(argv[5]));
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 42;
    const std::wstring built = uidriver::FolderOfThisProgram() + L"Ombrix.exe";
    const std::optional<Pictures> pictures = Pictures::Of(built);
    if (!pictures) {
        std::printf("cannot read the pictures of %ls\n", built.c_str());
        return 1;
    }
    // Outside any game folder: the installer shows its window and writes nothing.
    testsupport::TempFolder folder;
    const std::wstring exe = folder.Path() + L"Ombrix.exe";
    if (!CopyFileW(built.c_str(), exe.c_str(), FALSE)) {
        std::printf("cannot copy %ls\n", built.c_str());
        return 1;
    }
    uidriver::Process ombrix = uidriver::Process::Start(exe, folder.Path());
    HWND notice = ombrix.WaitForMessageBox(60000);
    if (notice == nullptr) {
        std::printf("Ombrix shows no notice\n");
        return 1;
    }
    HWND dialog = GetWindow(notice, GW_OWNER);
    uidriver::DismissMessageBox(notice);
    uidriver::WaitUntil([&] { return IsWindowVisible(dialog) != FALSE; }, 60000);
    ombrix.Settle(dialog);
    const SIZE client = uidriver::ClientSize(dialog);
    const ombrix::PixelRect button = pictures->Button(client.cx, client.cy);

    // Side by side, so that neither covers the other's button on the screen.
    RECT placed{};
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ombrix.Settle(dialog);
    GetWindowRect(dialog, &placed);
    const int floorX = GetSystemMetrics(SM_CXSCREEN) - (placed.right - placed.left);
    if (floorX < placed.right) {
        std::printf("the screen is too narrow for both windows side by side\n");
        return 1;
    }
    const std::wstring arguments = L"--floor " + std::to_wstring(client.cx) + L" " +
                                   std::to_wstring(client.cy) + L" " + std::to_wstring(floorX) +
                                   L" 0";
    uidriver::Process floorProcess = uidriver::Process::Start(
        uidriver::FolderOfThisProgram() + L"installer_paint_bench.exe", folder.Path(), arguments);
    HWND floorWindow = floorProcess.WaitForWindow(nullptr, FloorTitle, 60000);
    if (floorWindow == nullptr || uidriver::ClientSize(floorWindow).cx != client.cx ||
        uidriver::ClientSize(floorWindow).cy != client.cy) {
        std::printf("the floor shows no window of the installer's client size\n");
        return 1;
    }
    floorProcess.Settle(floorWindow);

    Subject subjects[] = {{"Ombrix", std::move(ombrix), dialog},
                          {"floor", std::move(floorProcess), floorWindow}};
    for (Subject& s : subjects) {
        s.face = {button.left + FaceOffset.x, button.top + FaceOffset.y};
        s.screen = ScreenOf(s.window, s.face);
    }
    const POINT inside{button.left + FaceOffset.x, button.top + FaceOffset.y};
    const POINT outside{10, 10};

    // Every change alternates the two windows, the first of each pair taking
    // turns; the first changes of each (codecs, caches) are not counted.
    const int warmUp = 4;
    for (int change = 0; change < warmUp + runs; ++change) {
        const bool hover = change % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            Subject& s = subjects[(change + turn) % 2];
            const std::optional<double> seconds =
                TimeChange(s, hover ? inside : outside, pictures->Face(hover));
            if (!seconds) {
                std::printf("%s did not show change %d\n", s.name, change);
                return 1;
            }
            if (change >= warmUp) {
                s.seconds.push_back(*seconds);
            }
            s.process.Settle(s.window);
        }
    }

    for (Subject& s : subjects) {
        std::sort(s.seconds.begin(), s.seconds.end());
        ReleaseDC(GetAncestor(s.window, GA_ROOT), s.screen);
    }
    const std::vector<double>& installer = subjects[0].seconds;
    const std::vector<double>& least = subjects[1].seconds;
    std::printf("client %ldx%ld, %d hover changes each, alternated; from the posted move to the "
                "face on the screen; best / median\n",
                client.cx, client.cy, runs);
    std::printf("Ombrix hover change                %8.2f / %8.2f ms\n", installer.front() * 1000,
                Median(installer) * 1000);
    std::printf("floor: ready picture copied        %8.2f / %8.2f ms\n", least.front() * 1000,
                Median(least) * 1000);
    std::printf("ratio                              %8.2f / %8.2f\n",
                installer.front() / least.front(), Median(installer) / Median(least));
    std::printf("one 60 Hz frame                    %8.2f ms\n", 1000.0 / 60);

    PostMessageW(floorWindow, WM_CLOSE, 0, 0);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    subjects[1].process.WaitForExit(30000);
    subjects[0].process.WaitForExit(30000);
    return 0;
}
