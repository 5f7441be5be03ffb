// Times the installer's paints at the dialog template's client size: the first
// paint and the first hover paint (where the pictures are decoded), then the
// hover repaint as the pointer brings it again and again (background and hover
// button loaded, the button premultiplied, both drawn), against the bare
// stretch and blend of the same pictures decoded and premultiplied beforehand.
// Prints the best and the median and their ratios. Not a test.
#include "OmbrixDlg.h"
#include "Picture.h"
#include "Timing.h"
#include "UiDriver.h"
#include "resource.h"

#include <objbase.h>

#include <cstdio>

namespace {

using benchtiming::Median;
using benchtiming::Now;
using benchtiming::SortedTimes;

INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

} // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring installer = uidriver::FolderOfThisProgram() + L"Ombrix.exe";
    HMODULE module = uidriver::LoadResourcesOf(installer);
    if (module == nullptr) {
        std::printf("cannot load %ls\n", installer.c_str());
        return 1;
    }
    // The client size the template gives with this system's dialog font.
    HWND dialog =
        CreateDialogParamW(module, MAKEINTRESOURCEW(IDD_INSTALLER), nullptr, QuietDialog, 0);
    RECT client{0, 0, 0, 0};
    GetClientRect(dialog, &client);
    DestroyWindow(dialog);
    const int w = client.right;
    const int h = client.bottom;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ former = SelectObject(memory, canvas);
    const auto paint = [&](bool hover) {
        g_bHover = hover ? TRUE : FALSE;
        COmbrixDlg::PaintContent(memory, client, module);
        GdiFlush();
    };

    double start = Now();
    paint(false);
    const double firstPaint = Now() - start;
    start = Now();
    paint(true);
    const double firstHover = Now() - start;

    const int runs = 31;
    const auto hover = SortedTimes(runs, [&](int) { paint(true); });

    // The floor: the same two pictures, decoded and the button premultiplied
    // before the clock starts, only stretched and blended.
    const ombrix::Picture background = ombrix::LoadPngResource(module, IDB_BACKGROUND);
    const ombrix::Picture button = ombrix::LoadPngResource(module, IDB_BUTTON_HOVER);
    if (!background.bitmap || !button.bitmap) {
        std::printf("cannot decode the pictures\n");
        return 1;
    }
    ombrix::PremultiplyInPlace(button.firstRow, button.width, button.height, button.pitch);
    const ombrix::PixelRect buttonRect = ombrix::DrawnButtonRect(w, h, button.width, button.height);
    const auto bare = SortedTimes(runs, [&](int) {
        ombrix::DrawStretched(memory, background, {0, 0, w, h});
        ombrix::DrawAlphaBlended(memory, button, buttonRect);
        GdiFlush();
    });
    g_bHover = FALSE;
    SelectObject(memory, former);
    DeleteObject(canvas);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    std::printf("client %dx%d, %d runs each; best / median\n", w, h, runs);
    std::printf("first paint (decodes background and button)  %8.2f ms\n", firstPaint * 1000);
    std::printf("first hover paint (decodes the hover button)  %8.2f ms\n", firstHover * 1000);
    std::printf("hover repaint                      %8.2f / %8.2f ms\n", hover.front() * 1000,
                Median(hover) * 1000);
    std::printf("bare stretch and blend, decoded    %8.2f / %8.2f ms\n", bare.front() * 1000,
                Median(bare) * 1000);
    std::printf("ratio                              %8.2f / %8.2f\n", hover.front() / bare.front(),
                Median(hover) / Median(bare));
    std::printf("one 60 Hz frame                    %8.2f ms\n", 1000.0 / 60);
    FreeLibrary(module);
    CoUninitialize();
    return 0;
}
