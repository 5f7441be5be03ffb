// Ombrix: installs the Simplified Chinese patch it carries into the game folder.
#include "OmbrixDlg.h"

#include "DllSearch.h"

#include <objbase.h>

// The application: runs the installer dialog once, then ends.
class COmbrixApp {
public:
    BOOL InitInstance();
};

BOOL COmbrixApp::InitInstance() {
    // The picture codecs are COM objects.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (RecoverInterruptedInstallAtStart()) {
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
    platform::RestrictDllSearch();
    const ombrix::Arguments arguments =
        ombrix::ParseArguments(ombrix::SplitCommandLine(GetCommandLineW()));
    if (arguments.silent) {
        return RunSilently(arguments);
    }
    if (!arguments.unknown.empty()) {
        return RefuseUnknownArgument(arguments);
    }
    if (arguments.restore) {
        return RestoreWithBoxes(arguments);
    }
    // Without arguments, the window as always.
    theApp.InitInstance();
    return 0;
}
