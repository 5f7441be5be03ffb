// Times one full paint of the installer's window (both pictures decoded, the
// button premultiplied, both drawn) at the dialog template's client size, and a
// bare stretch of the already decoded background to the same size, and prints
// their ratio. Not a test.
#include "OmbrixDlg.h"
#include "Picture.h"
#include "Timing.h"
#include "UiDriver.h"
#include "res/resource.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>

namespace {

using benchtiming::BestOf;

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

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ former = SelectObject(memory, canvas);
    const int runs = 20;
    const double paint =
        BestOf(runs, [&](int) { COmbrixDlg::PaintContent(memory, client, module); });
    const ombrix::Picture background = ombrix::LoadPngResource(module, IDB_BACKGROUND);
    const double stretch = BestOf(runs, [&](int) {
        ombrix::DrawStretched(memory, background, {0, 0, client.right, client.bottom});
        GdiFlush();
    });
    SelectObject(memory, former);
    DeleteObject(canvas);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    std::printf("client %ldx%ld, best of %d\n", client.right, client.bottom, runs);
    std::printf("full paint (decode, premultiply, both draws) %8.2f ms\n", paint * 1000);
    std::printf("bare stretch of the decoded 1024x768 picture %8.2f ms\n", stretch * 1000);
    std::printf("ratio                                        %8.2f\n", paint / stretch);
    FreeLibrary(module);
    CoUninitialize();
    return 0;
}
