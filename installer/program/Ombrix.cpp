// Ombrix: installs the Simplified Chinese patch it carries into the game folder.
#include "DllSearch.h"
#include "OmbrixDlg.h"
#include "Runs.h"

#include <objbase.h>

namespace {

// The window, once the folder is put right: a picture with a picture button.
void RunWindow() {
    // The picture codecs are COM objects.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (const ombrix::StartRecovery start = ombrix::RecoverAtStart(); start.proceed) {
        COmbrixDlg dlg(start.folderRight);
        dlg.DoModal();
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    platform::RestrictDllSearch();
    const ombrix::Arguments arguments =
        ombrix::ParseArguments(ombrix::SplitCommandLine(GetCommandLineW()));
    if (arguments.silent) {
        return ombrix::RunSilently(arguments);
    }
    if (!arguments.unknown.empty()) {
        return ombrix::RefuseUnknownArgument(arguments);
    }
    if (arguments.restore) {
        return ombrix::RestoreWithBoxes(arguments);
    }
    // Without arguments, the window as always.
    RunWindow();
    return 0;
}
