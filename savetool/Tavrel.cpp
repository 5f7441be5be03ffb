// Tavrel: sets where the game keeps its save data.
#include "uMain.h"

#include "DllSearch.h"

#include <memory>

namespace {

const wchar_t Title[] = L"セーブデータ場所設定ツール";

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    platform::RestrictDllSearch();
    std::unique_ptr<forms::TApplication> application;
    try {
        application = std::make_unique<forms::TApplication>(instance);
        application->SetTitle(Title);
        application->CreateForm(FormMain);
        application->Run();
    } catch (...) {
        if (application) {
            application->HandleCurrentException();
        } else {
            // No application object to show it: the same box, without an owner.
            MessageBoxW(nullptr, forms::WithFullStop(forms::MessageOfCurrentError()).c_str(), Title,
                        MB_OK | MB_ICONSTOP);
        }
    }
    application.reset();
    FormMain = nullptr;
    return 0;
}
