// The floor of the start-up benchmark: the least a graphical program built with
// the same compiler and link flags can do before its first window shows.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    MessageBoxW(nullptr, L"bare message box", L"bare_messagebox", MB_OK);
    return 0;
}
