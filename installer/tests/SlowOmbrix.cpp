// Ombrix with its installation paced by a test, for the test that the window
// stays alive while a long installation runs: the real dialog and resources,
// but each write of the installation waits until the test lets it go
// (SlowPace.h), the progress bar shows at any payload size, and the first post
// of each message from the installation's thread fails.
#include "OmbrixDlg.h"
#include "Runs.h"
#include "SlowPace.h"

#include <objbase.h>

namespace {

class PacedCalls : public platform::HookedFileCalls {
public:
    explicit PacedCalls(slowpace::Pace& pace) : pace_(pace) {}

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
        if (call.step != platform::FileStep::Write) {
            return make();
        }
        pace_.BeforeWrite();
        const BOOL wrote = make();
        if (wrote) {
            pace_.AfterWrite(*call.done);
        }
        return wrote;
    }

private:
    slowpace::Pace& pace_;
};

// The first post of every kind of message fails, as it does when the window's
// queue is full: the window must still learn that the installation ended, or it
// could never be closed again.
BOOL WINAPI PostThatFailsFirst(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    static bool refused[16] = {};
    const UINT kind = (message - WM_APP) & 15;
    if (message >= WM_APP && !refused[kind]) {
        refused[kind] = true;
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    return PostMessageW(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    slowpace::Pace pace(GetCurrentProcessId());
    if (!pace.Ready()) {
        return 3;
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool folderRight = ombrix::RecoverAtStart().folderRight;
    PacedCalls calls(pace);
    {
        COmbrixDlg dlg(folderRight, calls, 0, PostThatFailsFirst);
        dlg.DoModal();
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return 0;
}
