// Ombrix: installs the Simplified Chinese patch it carries into the game folder.
#include "OmbrixDlg.h"

#include <objbase.h>

namespace {

// Installers are started from download folders that anyone may write to: no DLL
// may be loaded from there or from the current folder.
void RestrictDllSearch() {
    constexpr DWORD SearchSystem32 = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    // Looked up: older systems without the update lack it.
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (setDefault != nullptr) {
        setDefault(SearchSystem32);
    }
    SetDllDirectoryW(L"");
}

} // namespace

// The application: runs the installer dialog once, then ends.
class COmbrixApp {
public:
    BOOL InitInstance();
};

BOOL COmbrixApp::InitInstance() {
    // The picture codecs are COM objects.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RecoverInterruptedInstallAtStart();
    {
        COmbrixDlg dlg;
        dlg.DoModal();
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return FALSE;
}

COmbrixApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    theApp.InitInstance();
    return 0;
}
