// Times, for each program, the start of its process until its first top-level
// window is visible, and reads the process's memory at that moment. Prints
// figures; not a test.
//
//   startup_bench.exe [--runs N] [LABEL=PATH ...]
//
// Without programs named it times Tavrel, Ombrix and the bare message box built
// beside it; each LABEL=PATH given is timed as well. The last of the default set,
// the bare message box, is the floor that every ratio is taken against.
//
// Every program starts from one game folder made for the run, as a player
// starts them: the game's executable, version file and configuration file, and
// Tavrel's descriptor, so that Tavrel's first window is its form (elsewhere it
// would be the box saying that its descriptor is missing) and Ombrix starts
// where it installs. The programs are put there as second names of the built
// files (copies where the file system has no second names).
//
// The end point is polled from here, in the same prefix, rather than watched on
// the X server: a window that Wine shows has its X window mapped within the same
// call, so the visible flag and the mapping agree to well under the polling step
// (about a millisecond), and the memory read has to be made from a Windows
// process anyway, at the same moment.
#include "Timing.h"
#include "UiDriver.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using benchtiming::Now;

struct Subject {
    Subject(std::wstring labelText, std::wstring exePath)
        : label(std::move(labelText)), path(std::move(exePath)) {}

    std::wstring label;
    std::wstring path;
    std::vector<double> seconds;
    SIZE_T workingSet = 0;     // at the first window, largest over the runs
    SIZE_T peakWorkingSet = 0; // the process's peak up to then
    SIZE_T privateBytes = 0;
    std::wstring firstWindow; // its title and class
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Megabytes(SIZE_T bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr) &&
                    written == bytes.size();
    return CloseHandle(file) && ok;
}

// Text in the system's ANSI code page, the one Tavrel reads its descriptor in.
std::string Ansi(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// A fresh game folder, as samples/game holds it; ends in a backslash.
std::wstring MakeGameFolder() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring root =
        std::wstring(temp) + L"startup-bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    const std::wstring game = root + L"Sarneth\\";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(game.c_str(), nullptr);
    const bool made =
        WriteBytes(game + L"brevanto.exe", "MZ") &&
        WriteBytes(game + L"ver", "Sarneth\r\nKelvara\r\n1.0\r\n") &&
        WriteBytes(game + L"config.ini",
                   "; Sarneth settings\r\nfullscreen=0\r\nvolume=80\r\n") &&
        WriteBytes(game + L"Tavrel",
                   Ansi(L"Sarneth\r\nconfig.ini\r\n"
                        L"\u30de\u30a4\u30c9\u30ad\u30e5\u30e1\u30f3\u30c8\\Kelvara\\Sarneth\r\n"
                        L"datapath=$(personalpath)/Kelvara/Sarneth/\r\n"));
    return made ? game : L"";
}

// Removes the game folder and everything in it, then the folder made for it.
void RemoveGameFolder(const std::wstring& game) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((game + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                DeleteFileW((game + found.cFileName).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(game.c_str());
    RemoveDirectoryW(game.substr(0, game.find_last_of(L'\\', game.size() - 2)).c_str());
}

// The program at `from` also as `to`.
bool Place(const std::wstring& from, const std::wstring& to) {
    return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ||
           CopyFileW(from.c_str(), to.c_str(), FALSE);
}

// One start: the time to the first visible window, or a negative value if the
// program ended or showed nothing within the time limit.
double TimeOneStart(Subject& subject, bool record) {
    const std::wstring folder = subject.path.substr(0, subject.path.find_last_of(L'\\') + 1);
    const double start = Now();
    uidriver::Process process = uidriver::Process::Start(subject.path, folder);
    HWND first = nullptr;
    while (first == nullptr) {
        const std::vector<HWND> windows = process.TopLevelWindows(true);
        if (!windows.empty()) {
            first = windows.front();
            break;
        }
        if (!process.Running() || Now() - start > 60) {
            return -1;
        }
        Sleep(1);
    }
    const double elapsed = Now() - start;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (record && GetProcessMemoryInfo(process.Handle(),
                                       reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                       sizeof memory)) {
        subject.workingSet = std::max(subject.workingSet, memory.WorkingSetSize);
        subject.peakWorkingSet = std::max(subject.peakWorkingSet, memory.PeakWorkingSetSize);
        subject.privateBytes = std::max(subject.privateBytes, memory.PrivateUsage);
        subject.firstWindow = uidriver::Text(first) + L" (" + uidriver::ClassName(first) + L")";
    }
    process.Kill();
    return elapsed;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    int runs = 9;
    std::vector<Subject> subjects;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--runs" && i + 1 < argc) {
            runs = std::max(1, _wtoi(argv[++i]));
        } else if (const std::size_t equals = arg.find(L'='); equals != std::wstring::npos) {
            subjects.push_back(Subject(arg.substr(0, equals), arg.substr(equals + 1)));
        } else {
            std::printf("usage: startup_bench.exe [--runs N] [LABEL=PATH ...]\n");
            return 2;
        }
    }
    const std::wstring here = uidriver::FolderOfThisProgram();
    subjects.insert(subjects.begin(), {Subject(L"Tavrel", here + L"Tavrel.exe"),
                                       Subject(L"Ombrix", here + L"Ombrix.exe"),
                                       Subject(L"MessageBox", here + L"bare_messagebox.exe")});
    const Subject& floor = subjects[2];

    const std::wstring game = MakeGameFolder();
    if (game.empty()) {
        std::printf("cannot make the game folder\n");
        return 1;
    }
    struct Cleanup {
        const std::wstring& folder;
        ~Cleanup() { RemoveGameFolder(folder); }
    } cleanup{game};
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        // Named as built; a second program of the same name gets its place in front.
        std::wstring name = subjects[i].path.substr(subjects[i].path.find_last_of(L'\\') + 1);
        if (GetFileAttributesW((game + name).c_str()) != INVALID_FILE_ATTRIBUTES) {
            name = std::to_wstring(i) + L"-" + name;
        }
        if (!Place(subjects[i].path, game + name)) {
            std::printf("cannot put %ls into %ls\n", subjects[i].path.c_str(), game.c_str());
            return 1;
        }
        subjects[i].path = game + name;
    }

    try {
        // One start each first, not counted: the files come into the page cache.
        for (Subject& subject : subjects) {
            if (TimeOneStart(subject, false) < 0) {
                std::printf("%ls (%ls) showed no window\n", subject.label.c_str(),
                            subject.path.c_str());
                return 1;
            }
        }
        // Alternated, each round starting with the next program, so that none
        // gains from its place in the order.
        for (int run = 0; run < runs; ++run) {
            for (std::size_t k = 0; k < subjects.size(); ++k) {
                Subject& subject = subjects[(run + k) % subjects.size()];
                const double seconds = TimeOneStart(subject, true);
                if (seconds < 0) {
                    std::printf("%ls showed no window\n", subject.label.c_str());
                    return 1;
                }
                subject.seconds.push_back(seconds);
                Sleep(100); // the killed process's teardown out of the next start
            }
        }
    } catch (const std::exception& e) {
        std::printf("cannot start: %s\n", e.what());
        return 1;
    }

    const double floorBest = *std::min_element(floor.seconds.begin(), floor.seconds.end());
    const double floorMedian = Median(floor.seconds);
    std::printf("process start to first visible window, %d runs alternated; memory at that "
                "moment\n",
                runs);
    // Wine reports no private bytes of another process: "-" then.
    std::printf("%-18s %9s %6s %9s %6s %10s %10s %10s  %s\n", "program", "best ms", "ratio",
                "median ms", "ratio", "WS MB", "peak WS MB", "private MB", "first window");
    for (const Subject& s : subjects) {
        const double best = *std::min_element(s.seconds.begin(), s.seconds.end());
        const double median = Median(s.seconds);
        char privateText[32] = "-";
        if (s.privateBytes != 0) {
            std::snprintf(privateText, sizeof privateText, "%.1f", Megabytes(s.privateBytes));
        }
        std::printf("%-18ls %9.1f %6.2f %9.1f %6.2f %10.1f %10.1f %10s  %s\n", s.label.c_str(),
                    best * 1000, best / floorBest, median * 1000, median / floorMedian,
                    Megabytes(s.workingSet), Megabytes(s.peakWorkingSet), privateText,
                    uidriver::Utf8(s.firstWindow).c_str());
    }
    return 0;
}
