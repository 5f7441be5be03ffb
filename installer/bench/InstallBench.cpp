// Times an installation of an installer's payload from its resources into a fresh
// folder, against one plain WriteFile of the same archive bytes into a new file in
// the same kind of folder, and against that write followed by FlushFileBuffers;
// and reports how far the process's memory grew while installing. Prints figures;
// not a test.
//
//   installer_install_bench.exe [PATH ...]
//
// Without a path it uses the Ombrix.exe built beside it (the archive at full
// size); scripts/bench.sh also hands it installers built with larger generated
// archives.
#include "InstallPatch.h"
#include "Timing.h"
#include "UiDriver.h"
#include "res/resource.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
    for (const wchar_t* name : {L"brevanto.exe", L"ver", L"patch.xp3", L"汉化说明.txt",
                                L"plain.bin", L"flushed.bin"}) {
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

PROCESS_MEMORY_COUNTERS Memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

double Megabytes(SIZE_T bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The largest private (committed, not file-backed) memory of this process while
// it runs. Wine gives only the present figure, not a peak, so it is sampled.
class PrivatePeak {
public:
    PrivatePeak() : sampler_([this] {
        while (!stop_) {
            SIZE_T now = Memory().PagefileUsage;
            SIZE_T seen = peak_.load();
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
            }
            Sleep(1);
        }
    }) {}
    PrivatePeak(const PrivatePeak&) = delete;
    PrivatePeak& operator=(const PrivatePeak&) = delete;
    ~PrivatePeak() {
        stop_ = true;
        sampler_.join();
    }
    SIZE_T Peak() const { return peak_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<SIZE_T> peak_{0};
    std::thread sampler_;
};

bool WritePlain(const std::wstring& path, const void* bytes, DWORD size, bool flush) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
    if (flush) {
        ok = FlushFileBuffers(file) && ok;
    }
    return CloseHandle(file) && ok;
}

int Bench(const std::wstring& installer) {
    // The installer's resources mapped as an image, as the running installer has them.
    HMODULE module = uidriver::LoadResourcesOf(installer);
    if (module == nullptr) {
        std::printf("cannot load %ls\n", installer.c_str());
        return 1;
    }
    HRSRC archive = FindResourceW(module, MAKEINTRESOURCEW(IDR_PATCH_ARCHIVE), L"DATA");
    const void* archiveBytes = LockResource(LoadResource(module, archive));
    const DWORD archiveSize = SizeofResource(module, archive);
    // Each run writes the archive three times: fewer runs of the larger ones.
    const int runs = static_cast<int>(
        std::clamp<unsigned long long>((2ull << 30) / std::max<DWORD>(archiveSize, 1), 3, 10));

    double install = 1e9;
    double plain = 1e9;
    double flushed = 1e9;
    const PROCESS_MEMORY_COUNTERS before = Memory();
    SIZE_T privatePeak = 0;
    for (int run = 0; run < runs; ++run) {
        const std::wstring folder = NewFolder(run);
        WriteSmallFile(folder + L"brevanto.exe", "MZ");
        WriteSmallFile(folder + L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
        bool ok = true;
        const auto timeInstall = [&] {
            PrivatePeak peak;
            const double start = Now();
            ok = ombrix::InstallPatch(folder, module).status == ombrix::InstallStatus::Installed &&
                 ok;
            install = std::min(install, Now() - start);
            privatePeak = std::max(privatePeak, peak.Peak());
        };
        const auto timePlain = [&](const wchar_t* name, bool flush, double& best) {
            const double start = Now();
            ok = WritePlain(folder + name, archiveBytes, archiveSize, flush) && ok;
            best = std::min(best, Now() - start);
            DeleteFileW((folder + name).c_str());
        };
        // Rotated, so that none of the three gains from its place in the order.
        for (int k = 0; k < 3; ++k) {
            switch ((run + k) % 3) {
            case 0: timeInstall(); break;
            case 1: timePlain(L"plain.bin", false, plain); break;
            default: timePlain(L"flushed.bin", true, flushed); break;
            }
        }
        RemoveFolder(folder);
        if (!ok) {
            std::printf("installation or plain write failed\n");
            return 1;
        }
    }
    const PROCESS_MEMORY_COUNTERS after = Memory();
    const double check = benchtiming::BestOf(std::min(runs, 5),
                                             [&](int) { ombrix::PayloadIntact(module); });
    std::printf("%ls\n", installer.c_str());
    std::printf("archive %lu bytes (%.1f MB), best of %d\n", archiveSize, Megabytes(archiveSize),
                runs);
    std::printf("install (3 files, check included)   %9.2f ms\n", install * 1000);
    std::printf("  of which the payload check        %9.2f ms\n", check * 1000);
    std::printf("plain WriteFile of the archive      %9.2f ms   ratio %5.2f\n", plain * 1000,
                install / plain);
    std::printf("plain WriteFile + FlushFileBuffers  %9.2f ms   ratio %5.2f\n", flushed * 1000,
                install / flushed);
    std::printf("private memory: %.1f MB before, peak while installing %.1f MB (growth %.1f MB)\n",
                Megabytes(before.PagefileUsage), Megabytes(privatePeak),
                Megabytes(privatePeak > before.PagefileUsage ? privatePeak - before.PagefileUsage
                                                             : 0));
    // The peak working set counts the image's pages that the check and the writes
    // read: the archive itself, file-backed, which the system may drop again.
    std::printf("peak working set: %.1f MB before, %.1f MB after\n",
                Megabytes(before.PeakWorkingSetSize), Megabytes(after.PeakWorkingSetSize));
    FreeLibrary(module);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> installers;
    for (int i = 1; i < argc; ++i) {
        installers.emplace_back(argv[i]);
    }
    if (installers.empty()) {
        installers.push_back(uidriver::FolderOfThisProgram() + L"Ombrix.exe");
    }
    for (const std::wstring& installer : installers) {
        if (const int failed = Bench(installer)) {
            return failed;
        }
    }
    return 0;
}
