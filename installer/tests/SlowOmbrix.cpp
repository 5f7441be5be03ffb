// Ombrix with its installation paced by a test, for the test that the window
// stays alive while a long installation runs: the real dialog and resources,
// but each write of the installation waits until the test lets it go
// (SlowPace.h), and the progress bar shows at any payload size.
#include "OmbrixDlg.h"
#include "SlowPace.h"

#include <objbase.h>

namespace {

class PacedCalls : public ombrix::InstallFileCalls {
public:
    explicit PacedCalls(slowpace::Pace& pace) : pace_(pace) {}
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
        pace_.BeforeWrite();
        const BOOL wrote = FileCalls::Write(file, bytes, size, written);
        if (wrote) {
            pace_.AfterWrite(*written);
        }
        return wrote;
    }

private:
    slowpace::Pace& pace_;
};

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    slowpace::Pace pace(GetCurrentProcessId());
    if (!pace.Ready()) {
        return 3;
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RecoverInterruptedInstallAtStart();
    PacedCalls calls(pace);
    {
        COmbrixDlg dlg(calls, 0);
        dlg.DoModal();
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return 0;
}
