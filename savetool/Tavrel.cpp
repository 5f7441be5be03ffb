// Tavrel: sets where the game keeps its save data.
#include "uMain.h"

#include <memory>

namespace {

const wchar_t Title[] = L"セーブデータ場所設定ツール";

// The tool runs elevated from a game folder that ordinary users may be able to
// write to: no DLL may be loaded from there or from the current folder.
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

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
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
