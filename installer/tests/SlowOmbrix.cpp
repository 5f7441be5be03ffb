// Ombrix with its installation slowed down, for the test that the window stays
// alive while a long installation runs: the real dialog and resources, but each
// piece of a payload waits before it is written, and the progress bar shows at
// any payload size.
#include "OmbrixDlg.h"

#include <objbase.h>

namespace {

class SlowCalls : public ombrix::InstallFileCalls {
public:
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
        Sleep(400);
        return FileCalls::Write(file, bytes, size, written);
    }
};

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RecoverInterruptedInstallAtStart();
    SlowCalls calls;
    {
        COmbrixDlg dlg(calls, 0);
        dlg.DoModal();
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return 0;
}
