// Times an installation of the real payload (the archive at full size) from the
// built installer's resources into a fresh folder, against one plain WriteFile of
// the same archive bytes into a new file in the same kind of folder, and reports
// how much the process's private memory grew. Prints figures; not a test.
#include "InstallPatch.h"
#include "Timing.h"
#include "UiDriver.h"
#include "res/resource.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using benchtiming::Now;

std::wstring NewFolder(int serial) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder = std::wstring(temp) + L"ombrix-bench-" +
                          std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial) +
                          L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void RemoveFolder(const std::wstring& folder) {
    for (const wchar_t* name :
         {L"brevanto.exe", L"ver", L"patch.xp3", L"汉化说明.txt", L"plain.bin"}) {
        DeleteFileW((folder + name).c_str());
    }
    RemoveDirectoryW(folder.c_str());
}

void WriteSmallFile(const std::wstring& path, const char* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

SIZE_T PeakPrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakPagefileUsage;
}

} // namespace

int main() {
    // The installer beside this benchmark, its resources mapped as an image.
    const std::wstring installer = uidriver::FolderOfThisProgram() + L"Ombrix.exe";
    HMODULE module = uidriver::LoadResourcesOf(installer);
    if (module == nullptr) {
        std::printf("cannot load %ls\n", installer.c_str());
        return 1;
    }
    HRSRC archive = FindResourceW(module, MAKEINTRESOURCEW(IDR_PATCH_ARCHIVE), L"DATA");
    const void* archiveBytes = LockResource(LoadResource(module, archive));
    const DWORD archiveSize = SizeofResource(module, archive);

    const int runs = 10;
    double install = 1e9;
    double plain = 1e9;
    const SIZE_T peakBefore = PeakPrivateBytes();
    for (int run = 0; run < runs; ++run) {
        const std::wstring folder = NewFolder(run);
        WriteSmallFile(folder + L"brevanto.exe", "MZ");
        WriteSmallFile(folder + L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
        const auto timeInstall = [&] {
            const double start = Now();
            const ombrix::InstallResult result = ombrix::InstallPatch(folder, module);
            install = std::min(install, Now() - start);
            return result.status == ombrix::InstallStatus::Installed;
        };
        const auto timePlain = [&] {
            const double start = Now();
            HANDLE file = CreateFileW((folder + L"plain.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            WriteFile(file, archiveBytes, archiveSize, &written, nullptr);
            CloseHandle(file);
            plain = std::min(plain, Now() - start);
        };
        // Alternated, so that neither gains from going second.
        bool installed = true;
        if (run % 2 == 0) {
            installed = timeInstall();
            timePlain();
        } else {
            timePlain();
            installed = timeInstall();
        }
        if (!installed) {
            std::printf("installation failed\n");
            return 1;
        }
        RemoveFolder(folder);
    }
    const SIZE_T peakAfter = PeakPrivateBytes();
    const double check = benchtiming::BestOf(runs, [&](int) { ombrix::PayloadIntact(module); });
    std::printf("archive %lu bytes, best of %d\n", archiveSize, runs);
    std::printf("install (3 files, check included)  %8.2f ms\n", install * 1000);
    std::printf("  of which the payload check       %8.2f ms\n", check * 1000);
    std::printf("plain WriteFile of the archive     %8.2f ms\n", plain * 1000);
    std::printf("ratio                              %8.2f\n", install / plain);
    std::printf("peak private memory growth          %8.2f MB (archive %.2f MB)\n",
                static_cast<double>(peakAfter - peakBefore) / (1024.0 * 1024.0),
                archiveSize / (1024.0 * 1024.0));
    FreeLibrary(module);
    return 0;
}
