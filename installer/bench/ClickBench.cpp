// Times an installation as the player sees it, from the release over the
// button to the completion box, and how the window answers meanwhile: a
// WM_NULL sent to it every few milliseconds, with the longest wait for an
// answer. Not a test: the figures depend on the machine and its disk.
//
//   installer_click_bench [INSTALLER.exe ...]
//
// Without a path it uses the Ombrix.exe built beside it.
#include "TempFolder.h"
#include "UiDriver.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

struct Outcome {
    double completionMs = 0;
    int probes = 0;
    int late = 0; // answered after more than 100 ms, or not within a second
    double longestMs = 0;
    bool installed = false;
};

Outcome ClickToCompletion(const std::wstring& installer) {
    Outcome outcome;
    testsupport::TempFolder game;
    game.Write(L"brevanto.exe", "MZ the game");
    game.Write(L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
    const std::wstring exe = game.Path() + L"Ombrix.exe";
    if (!CopyFileW(installer.c_str(), exe.c_str(), FALSE)) {
        return outcome;
    }
    const std::vector<DWORD> before = uidriver::ProcessIdsNamed(L"notepad.exe");
    uidriver::Process ombrix = uidriver::Process::Start(exe, game.Path());
    HWND notice = ombrix.WaitForMessageBox(60000);
    if (notice == nullptr) {
        return outcome;
    }
    HWND dialog = GetWindow(notice, GW_OWNER);
    uidriver::DismissMessageBox(notice);
    uidriver::WaitUntil([&] { return IsWindowVisible(dialog) != FALSE; });
    ombrix.Settle(dialog);

    const SIZE client = uidriver::ClientSize(dialog);
    const POINT inside{static_cast<LONG>(client.cx * 7 / 10 + 50),
                       static_cast<LONG>(client.cy * 7 / 10 + 50)};
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    LARGE_INTEGER now{};
    QueryPerformanceFrequency(&frequency);
    const auto elapsedMs = [&](const LARGE_INTEGER& from) {
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - from.QuadPart) * 1000.0 /
               static_cast<double>(frequency.QuadPart);
    };
    uidriver::PostMouseButton(dialog, inside, WM_LBUTTONUP);
    QueryPerformanceCounter(&start);
    HWND box = nullptr;
    while ((box = ombrix.FindMessageBox(dialog)) == nullptr && elapsedMs(start) < 600000) {
        LARGE_INTEGER asked{};
        QueryPerformanceCounter(&asked);
        DWORD_PTR result = 0;
        const bool answered =
            SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
        const double waited = elapsedMs(asked);
        ++outcome.probes;
        outcome.longestMs = std::max(outcome.longestMs, waited);
        outcome.late += !answered || waited > 100 ? 1 : 0;
        Sleep(10);
    }
    outcome.completionMs = elapsedMs(start);
    if (box != nullptr) {
        outcome.installed = uidriver::ReadMessageBox(box).text == L"安装完成！";
        uidriver::DismissMessageBox(box);
        ombrix.WaitForExit(30000);
    }
    // Notepad, started on the readme, is closed again.
    const std::set<DWORD> earlier(before.begin(), before.end());
    uidriver::WaitUntil([&] { return uidriver::ProcessIdsNamed(L"notepad.exe").size() > before.size(); },
                        5000);
    for (DWORD id : uidriver::ProcessIdsNamed(L"notepad.exe")) {
        if (earlier.count(id) == 0) {
            uidriver::Process::Attach(id).Kill();
        }
    }
    return outcome;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> installers(argv + 1, argv + argc);
    if (installers.empty()) {
        installers.push_back(uidriver::FolderOfThisProgram() + L"Ombrix.exe");
    }
    std::printf("%-14s %14s %8s %6s %12s %s\n", "archive", "click to box", "probes", "late",
                "longest ms", "outcome");
    for (const std::wstring& installer : installers) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(installer.c_str(), GetFileExInfoStandard, &data);
        const double megabytes =
            static_cast<double>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                data.nFileSizeLow) /
            1e6;
        const Outcome outcome = ClickToCompletion(installer);
        std::printf("%9.0f MB %11.0f ms %8d %6d %12.1f %s\n", megabytes, outcome.completionMs,
                    outcome.probes, outcome.late, outcome.longestMs,
                    outcome.installed ? "installed" : "FAILED");
    }
    return 0;
}
