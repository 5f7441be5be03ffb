// Times an installation of an installer's payload from its resources (through
// its public entry point, so whatever the transaction does inside counts) against
// the fair floor of a crash-safe installation of the same three files into the
// same folder: each written under a temporary name, flushed, closed and renamed
// over its target, then the folder flushed. The installation is timed from its
// call to its commit, where the player's completion box opens; each run is a
// first installation into the game's own folder. Beside it, one plain WriteFile of
// the archive alone, and that write followed by FlushFileBuffers. The four are
// alternated in one process; prints the best and the median of each and the
// ratios, and how far the process's memory grew while installing. Prints
// figures; not a test.
//
//   installer_install_bench.exe [--folder-flushes N] [PATH ...]
//
// Without a path it uses the Ombrix.exe built beside it (the archive at full
// size); scripts/bench.sh also hands it installers built with larger generated
// archives. --folder-flushes is how many times the floor flushes the folder
// after its renames (2 unless told): as many as the installation makes before
// its completion box (the game folder's and its own folder's), so that the floor
// pays for the same durability.
#include "Installation.h"
#include "KillSeam.h"
#include "Timing.h"
#include "UiDriver.h"
#include "BenchPayload.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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

// Removes everything in the folder (whatever the installation left, its backup
// folder included), then the folder.
void RemoveFiles(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileW((folder + name).c_str());
        } else if (name != L"." && name != L"..") {
            RemoveFiles(folder + name + L"\\");
            RemoveDirectoryW((folder + name).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void RemoveFolder(const std::wstring& folder) {
    RemoveFiles(folder);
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


bool FlushFolder(const std::wstring& folder) {
    HANDLE handle = CreateFileW(folder.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool flushed = FlushFileBuffers(handle) != FALSE;
    return CloseHandle(handle) && flushed;
}

// The least a crash-safe installation of the three files must do: each written
// whole under a temporary name and flushed, then put over its target in one
// rename, then the folder's entries flushed `folderFlushes` times.
bool InstallFloor(const std::wstring& folder, HMODULE module, int folderFlushes) {
    for (const BenchPayload& payload : BenchPayloads) {
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(payload.id), L"DATA");
        const void* bytes = found ? LockResource(LoadResource(module, found)) : nullptr;
        if (bytes == nullptr) {
            return false;
        }
        const std::wstring target = folder + payload.target;
        const std::wstring temporary = target + L".floor-new";
        if (!WritePlain(temporary, bytes, SizeofResource(module, found), true) ||
            !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            return false;
        }
    }
    for (int i = 0; i < folderFlushes; ++i) {
        if (!FlushFolder(folder)) {
            return false;
        }
    }
    return true;
}

// The time one kind of file call took, and how many were made.
struct Spent {
    double seconds = 0;
    int calls = 0;
};

// The installation's file calls, timed by kind: where its time goes beside the
// floor's. They overlap as they do through the system's seam, so the times of
// calls made together add up to more than the time they took.
class TimedCalls : public platform::HookedFileCalls {
public:
    std::map<std::string, Spent> byKind; // by the step's name
    bool MayOverlap() const override { return true; }

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
        const double start = Now();
        const BOOL result = make();
        const double took = Now() - start;
        const std::lock_guard<std::mutex> counting(lock_);
        Spent& spent = byKind[platform::StepName(call)];
        spent.seconds += took;
        ++spent.calls;
        return result;
    }

private:
    std::mutex lock_;
};

// The game folder as every timed run finds it: the game's executable and
// version file, nothing else.
void MakeGameFolder(const std::wstring& folder) {
    RemoveFiles(folder);
    WriteSmallFile(folder + L"brevanto.exe", "MZ");
    WriteSmallFile(folder + L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n");
}

struct Figures {
    std::vector<double> times;
    void Add(double seconds) { times.push_back(seconds); }
    double Best() const { return *std::min_element(times.begin(), times.end()); }
    double Median() const {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return benchtiming::Median(sorted);
    }
};

int Bench(const std::wstring& installer, int folderFlushes) {
    // The installer's resources mapped as an image, as the running installer has them.
    HMODULE module = uidriver::LoadResourcesOf(installer);
    if (module == nullptr) {
        std::printf("cannot load %ls\n", installer.c_str());
        return 1;
    }
    HRSRC archive = FindResourceW(module, MAKEINTRESOURCEW(IDR_PATCH_ARCHIVE), L"DATA");
    const void* archiveBytes = LockResource(LoadResource(module, archive));
    const DWORD archiveSize = SizeofResource(module, archive);
    // Each run writes the archive four times: fewer runs of the larger ones,
    // never fewer than seven.
    const int runs = static_cast<int>(
        std::clamp<unsigned long long>((4ull << 30) / std::max<DWORD>(archiveSize, 1), 7, 15));

    Figures install, whole, floor, plain, flushed;
    // Summed over the runs; the counts are each run's, the same in every run.
    std::map<std::string, Spent> toCommit;
    std::map<std::string, Spent> afterCommit;
    double outsideCalls = 0;
    const PROCESS_MEMORY_COUNTERS before = Memory();
    SIZE_T privatePeak = 0;
    // One folder for all four, put back to the game's state before each.
    const std::wstring folder = NewFolder(0);
    bool ok = true;
    const auto timed = [&](Figures& figures, const auto& action) {
        MakeGameFolder(folder);
        const double start = Now();
        ok = action() && ok;
        figures.Add(Now() - start);
    };
    // The player waits from the click to the completion box, which opens at the
    // commit; the clean-up after it is timed apart.
    const auto timeInstall = [&] {
        PrivatePeak peak;
        MakeGameFolder(folder);
        ombrix::InstallOptions options;
        double committedAt = 0;
        TimedCalls counted;
        double callsAtCommit = 0;
        std::map<std::string, Spent> atCommit;
        options.succeeded = [&] {
            committedAt = Now();
            callsAtCommit = 0;
            atCommit = counted.byKind;
            for (const auto& [name, spent] : counted.byKind) {
                callsAtCommit += spent.seconds;
                toCommit[name].seconds += spent.seconds;
                toCommit[name].calls = spent.calls;
            }
        };
        const double start = Now();
        ok = ombrix::InstallPatch(folder, module, counted, options).status ==
                     ombrix::InstallStatus::Installed &&
             committedAt != 0 && ok;
        outsideCalls += (committedAt - start) - callsAtCommit;
        const double end = Now();
        for (const auto& [name, spent] : counted.byKind) {
            const Spent before = atCommit[name];
            if (spent.calls > before.calls) {
                afterCommit[name].calls = spent.calls - before.calls;
                afterCommit[name].seconds += spent.seconds - before.seconds;
            }
        }
        install.Add(committedAt - start);
        whole.Add(end - start);
        privatePeak = std::max(privatePeak, peak.Peak());
    };
    for (int run = 0; run < runs && ok; ++run) {
        // Rotated, so that none of the four gains from its place in the order.
        for (int k = 0; k < 4; ++k) {
            switch ((run + k) % 4) {
            case 0: timeInstall(); break;
            case 1: timed(floor, [&] { return InstallFloor(folder, module, folderFlushes); }); break;
            case 2:
                timed(plain, [&] {
                    return WritePlain(folder + L"plain.bin", archiveBytes, archiveSize, false);
                });
                break;
            default:
                timed(flushed, [&] {
                    return WritePlain(folder + L"flushed.bin", archiveBytes, archiveSize, true);
                });
                break;
            }
        }
    }
    RemoveFolder(folder);
    if (!ok) {
        std::printf("installation, floor or plain write failed\n");
        return 1;
    }
    const PROCESS_MEMORY_COUNTERS after = Memory();
    const auto row = [&](const char* what, const Figures& f) {
        std::printf("%-36s %9.2f / %9.2f ms   ratio %5.2f / %5.2f\n", what, f.Best() * 1000,
                    f.Median() * 1000, install.Best() / f.Best(), install.Median() / f.Median());
    };
    std::printf("%ls\n", installer.c_str());
    std::printf("archive %lu bytes (%.1f MB), %d runs alternated; best / median, and the\n"
                "installation's time as a multiple of each\n",
                archiveSize, Megabytes(archiveSize), runs);
    std::printf("%-36s %9.2f / %9.2f ms\n", "install, click to the commit", install.Best() * 1000,
                install.Median() * 1000);
    std::printf("%-36s %9.2f / %9.2f ms\n", "  with the clean-up after the box", whole.Best() * 1000,
                whole.Median() * 1000);
    char floorName[64];
    std::snprintf(floorName, sizeof floorName, "floor (3 x new+flush+rename, %d dir)",
                  folderFlushes);
    row(floorName, floor);
    std::printf("  the installation to its commit, mean per run by call:");
    for (const auto& [name, spent] : toCommit) {
        std::printf(" %s x%d %.2f ms,", name.c_str(), spent.calls,
                    spent.seconds * 1000 / install.times.size());
    }
    std::printf(" outside the calls %.2f ms%s\n", outsideCalls * 1000 / install.times.size(),
                outsideCalls < 0 ? " (below zero: calls made together, summed, took longer)" : "");
    std::printf("  the clean-up after the commit, mean per run by call:");
    for (const auto& [name, spent] : afterCommit) {
        std::printf(" %s x%d %.2f ms,", name.c_str(), spent.calls,
                    spent.seconds * 1000 / whole.times.size());
    }
    std::printf("\n");
    row("plain WriteFile of the archive", plain);
    row("plain WriteFile + FlushFileBuffers", flushed);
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
    int folderFlushes = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--folder-flushes") == 0 && i + 1 < argc) {
            folderFlushes = std::max(0, static_cast<int>(std::wcstol(argv[++i], nullptr, 10)));
        } else {
            installers.emplace_back(argv[i]);
        }
    }
    if (installers.empty()) {
        installers.push_back(uidriver::FolderOfThisProgram() + L"Ombrix.exe");
    }
    for (const std::wstring& installer : installers) {
        if (const int failed = Bench(installer, folderFlushes)) {
            return failed;
        }
    }
    return 0;
}
