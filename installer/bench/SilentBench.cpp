// Times Ombrix's silent run as a whole process, from its start to its exit,
// where a script learns the outcome, against the floor program built beside it
// from the same payload (SilentFloor.cpp: the three files each written under a
// temporary name, flushed and renamed, then the folder flushed). Both lie in
// the same folder of the same prefix and are started the same way; the runs
// alternate, each round starting with the other program. Two cases:
//   start-up alone: a folder without the game, where both end with exit code 2
//                   having written nothing;
//   installation:   a game folder as the player has it (the game's executable
//                   and version file), put back before every run, exit code 0.
// Before the timed runs, one run of each under the debugging interface lists
// the modules (DLLs) it loads. Prints figures; not a test.
//
//   installer_silent_bench.exe [--runs N] [OMBRIX.exe=FLOOR.exe ...]
//
// Without a pair it times the Ombrix.exe and installer_silent_floor.exe built
// beside it; scripts/bench.sh adds a pair built around a 1 GB archive.
#include "Timing.h"
#include "UiDriver.h"
#include "BenchPayload.h"
#include "FileCalls.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using benchtiming::Now;

const wchar_t* const GameExe = L"brevanto.exe";
const char* const GameVer = "Sarneth\r\nKelvara\r\n1.0\r\n";


std::wstring FileNameOf(const std::wstring& path) {
    return path.substr(path.find_last_of(L'\\') + 1);
}

// Removes everything in `folder` but the files named in `keep`.
void Empty(const std::wstring& folder, const std::vector<std::wstring>& keep = {}) {
    std::vector<std::wstring> names;
    platform::FileCalls::System().List(folder.c_str(), names);
    // Wine shows a Unix link without the reparse attribute: the platform's own
    // check tells a link by where its handle leads.
    platform::EntriesOf entries(platform::FileCalls::System(), folder);
    for (const std::wstring& name : names) {
        if (std::find(keep.begin(), keep.end(), name) != keep.end()) {
            continue;
        }
        const std::wstring path = folder + name;
        const platform::EntryKind kind = entries.Inspect(name).kind;
        if (kind == platform::EntryKind::Folder) {
            Empty(path + L"\\");
            RemoveDirectoryW(path.c_str());
        } else if (kind == platform::EntryKind::Link) {
            // The link itself, whichever kind of name it is.
            if (!RemoveDirectoryW(path.c_str())) {
                DeleteFileW(path.c_str());
            }
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
}

bool WriteText(const std::wstring& path, const char* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    return CloseHandle(file) && ok;
}

// The program at `from` as `to`: a second name if the file system allows one
// (no copy of a large payload), a copy otherwise.
bool Place(const std::wstring& from, const std::wstring& to) {
    return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ||
           CopyFileW(from.c_str(), to.c_str(), FALSE);
}

unsigned long long SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return ~0ull;
    }
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// One start to the process's end: seconds, and the exit code.
double TimeRun(const std::wstring& exe, const std::wstring& folder, const std::wstring& arguments,
               DWORD& exitCode) {
    std::wstring commandLine = uidriver::CommandLineOf(exe, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const double start = Now();
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &info)) {
        exitCode = ~0u;
        return 0;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    const double seconds = Now() - start;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return seconds;
}

struct Figures {
    std::vector<double> times;
    double Best() const { return *std::min_element(times.begin(), times.end()); }
    double Median() const {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return benchtiming::Median(sorted);
    }
};

struct Subject {
    const wchar_t* label;
    std::wstring name;      // its file name in the bench's folders
    std::wstring arguments;
};

class Bench {
public:
    Bench(const std::wstring& ombrix, const std::wstring& floor, int runs)
        : ombrix_(ombrix), floor_(floor), runs_(runs) {}

    int Run() {
        if (!Prepare()) {
            return 1;
        }
        const Subject subjects[] = {{L"Ombrix /S", FileNameOf(ombrix_), L"/S"},
                                    {L"floor", FileNameOf(floor_), L""}};
        std::printf("%ls\n  against %ls\n", ombrix_.c_str(), floor_.c_str());
        std::printf("archive %llu bytes (%.1f MB); whole process, start to exit; %d runs "
                    "alternated\n",
                    sizes_[1], static_cast<double>(sizes_[1]) / (1024.0 * 1024.0), runs_);

        // Listed once, untimed: also brings both programs into the page cache.
        for (const Subject& subject : subjects) {
            ResetGame();
            const uidriver::LoadedModules loaded = uidriver::RunListingModules(
                game_ + subject.name, game_, subject.arguments, L"", 600000);
            std::printf("  %-10ls loads %zu modules:", subject.label, loaded.names.size());
            for (const std::wstring& name : loaded.names) {
                std::printf(" %ls", name.c_str());
            }
            std::printf("\n");
        }

        Figures startup[2], install[2];
        for (int run = 0; run < runs_; ++run) {
            for (int k = 0; k < 2; ++k) {
                const int which = (run + k) % 2;
                const Subject& subject = subjects[which];
                DWORD code = 0;
                startup[which].times.push_back(
                    TimeRun(bare_ + subject.name, bare_, subject.arguments, code));
                if (code != 2) {
                    std::printf("%ls in a folder without the game: exit code %lu, not 2\n",
                                subject.label, code);
                    return 1;
                }
            }
        }
        for (int run = 0; run < runs_; ++run) {
            for (int k = 0; k < 2; ++k) {
                const int which = (run + k) % 2;
                const Subject& subject = subjects[which];
                ResetGame();
                DWORD code = 0;
                install[which].times.push_back(
                    TimeRun(game_ + subject.name, game_, subject.arguments, code));
                if (code != 0 || !Installed()) {
                    std::printf("%ls in the game folder: exit code %lu, files %s\n", subject.label,
                                code, Installed() ? "written" : "not as carried");
                    return 1;
                }
            }
        }
        Empty(root_);
        RemoveDirectoryW(root_.c_str());

        std::printf("  %-34s %9s %9s   %s\n", "", "best ms", "median ms", "Ombrix / floor");
        const auto rows = [](const char* what, const Figures* f) {
            std::printf("  %-34s %9.1f %9.1f   best %.2f, median %.2f\n",
                        (std::string(what) + ", Ombrix /S").c_str(), f[0].Best() * 1000,
                        f[0].Median() * 1000, f[0].Best() / f[1].Best(),
                        f[0].Median() / f[1].Median());
            std::printf("  %-34s %9.1f %9.1f\n", (std::string(what) + ", floor").c_str(),
                        f[1].Best() * 1000, f[1].Median() * 1000);
        };
        rows("start-up alone (exit 2)", startup);
        rows("installation (exit 0)", install);
        return 0;
    }

private:
    bool Prepare() {
        HMODULE resources = uidriver::LoadResourcesOf(ombrix_);
        if (resources == nullptr) {
            std::printf("cannot load %ls\n", ombrix_.c_str());
            return false;
        }
        for (std::size_t i = 0; i < std::size(BenchPayloads); ++i) {
            HRSRC found = FindResourceW(resources, MAKEINTRESOURCEW(BenchPayloads[i].id), L"DATA");
            sizes_[i] = found ? SizeofResource(resources, found) : ~0ull;
        }
        FreeLibrary(resources);

        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        root_ = std::wstring(temp) + L"ombrix-silent-bench-" +
                std::to_wstring(GetCurrentProcessId()) + L"\\";
        game_ = root_ + L"game\\";
        bare_ = root_ + L"bare\\";
        for (const std::wstring& folder : {root_, game_, bare_}) {
            CreateDirectoryW(folder.c_str(), nullptr);
        }
        for (const std::wstring& folder : {game_, bare_}) {
            for (const std::wstring& exe : {ombrix_, floor_}) {
                if (!Place(exe, folder + FileNameOf(exe))) {
                    std::printf("cannot place %ls in %ls\n", exe.c_str(), folder.c_str());
                    return false;
                }
            }
        }
        return true;
    }

    // The game folder as the player has it before the first installation.
    void ResetGame() {
        Empty(game_, {FileNameOf(ombrix_), FileNameOf(floor_)});
        WriteText(game_ + GameExe, "MZ");
        WriteText(game_ + L"ver", GameVer);
    }

    bool Installed() const {
        for (std::size_t i = 0; i < std::size(BenchPayloads); ++i) {
            if (SizeOf(game_ + BenchPayloads[i].target) != sizes_[i]) {
                return false;
            }
        }
        return true;
    }

    std::wstring ombrix_, floor_;
    int runs_;
    unsigned long long sizes_[std::size(BenchPayloads)] = {};
    std::wstring root_, game_, bare_;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    int runs = 9;
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const std::size_t equals = arg.find(L'=');
        if (arg == L"--runs" && i + 1 < argc) {
            runs = std::max(1, _wtoi(argv[++i]));
        } else if (equals != std::wstring::npos) {
            pairs.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
        } else {
            std::printf("usage: installer_silent_bench.exe [--runs N] [OMBRIX.exe=FLOOR.exe ...]\n");
            return 2;
        }
    }
    if (pairs.empty()) {
        const std::wstring here = uidriver::FolderOfThisProgram();
        pairs.emplace_back(here + L"Ombrix.exe", here + L"installer_silent_floor.exe");
    }
    for (const auto& [ombrix, floor] : pairs) {
        try {
            if (const int failed = Bench(ombrix, floor, runs).Run()) {
                return failed;
            }
        } catch (const std::exception& e) {
            std::printf("cannot start: %s\n", e.what());
            return 1;
        }
    }
    return 0;
}
