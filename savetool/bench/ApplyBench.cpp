// Times Apply on large configuration files against its floor, a plain read and
// write of the same bytes with the same flush, the two alternated run by run,
// and prints the figures; then where Apply's time goes, by file call (the looks
// at the tool's own names among them). Not a test: timings depend on the
// machine.
#include "SaveLocationFiles.h"
#include "TempFolder.h"
#include "Timing.h"
#include "Handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using benchtiming::Median;
using benchtiming::Now;
using savetool::SaveLocation;
using savetool::SaveLocationFiles;
using TempFolder = testsupport::AnsiTempFolder;

namespace {

// A configuration file of about `size` bytes of short lines, one data-path line
// in the middle.
std::string ConfigOfSize(std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    for (int line = 0; text.size() < size; ++line) {
        text += "key" + std::to_string(line) + "=value of some length for line " +
                std::to_string(line) + "\r\n";
        if (line == 1000) {
            text += "datapath=$(personalpath)/Kelvara/Sarneth/\r\n";
        }
    }
    return text;
}

// What any rewrite must do at least: read the file, then write it back whole
// and flush it.
void PlainReadWrite(const std::string& path) {
    std::string bytes;
    {
        const platform::unique_handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                       nullptr, OPEN_EXISTING,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size;
        GetFileSizeEx(file.get(), &size);
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    }
    const platform::unique_handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    FlushFileBuffers(file.get());
}

// The time and the number of each kind of file call.
class TimedCalls : public platform::HookedFileCalls {
public:
    struct Spent {
        double seconds = 0;
        int calls = 0;
    };
    std::map<platform::FileStep, Spent> spent;

protected:
    BOOL Around(const platform::FileCall& call, const std::function<BOOL()>& make) override {
        const double start = Now();
        const BOOL ok = make();
        Spent& s = spent[call.step];
        s.seconds += Now() - start;
        ++s.calls;
        return ok;
    }
};

} // namespace

int main() {
    std::printf("%-10s %12s %12s %8s   (medians of 7, alternated)\n", "size", "Apply ms",
                "plain ms", "ratio");
    std::map<std::size_t, std::map<platform::FileStep, TimedCalls::Spent>> bySize;
    std::map<std::size_t, double> applyTotal; // seconds, all runs
    const int runs = 7;
    for (const std::size_t megabytes : {1u, 10u}) {
        TempFolder folder("bench");
        folder.Write("Tavrel", "x\r\ngame.ini\r\ncaption\r\ndatapath=$(personalpath)/Kelvara/\r\n");
        folder.Write("game.ini", ConfigOfSize(megabytes * 1024 * 1024));
        TimedCalls calls;
        SaveLocationFiles files(calls);
        files.LoadDescriptor(folder.Path() + "Tavrel.exe");
        files.LoadConfiguration();
        calls.spent.clear();
        std::vector<double> apply;
        std::vector<double> plain;
        for (int run = 0; run < runs; ++run) {
            double start = Now();
            files.Apply(run % 2 == 0 ? SaveLocation::InstallFolder : SaveLocation::Documents);
            apply.push_back(Now() - start);
            start = Now();
            PlainReadWrite(folder.Path() + "game.ini");
            plain.push_back(Now() - start);
        }
        std::sort(apply.begin(), apply.end());
        std::sort(plain.begin(), plain.end());
        std::printf("%7zu MB %12.2f %12.2f %8.2f\n", megabytes, Median(apply) * 1000,
                    Median(plain) * 1000, Median(apply) / Median(plain));
        bySize[megabytes] = calls.spent;
        for (const double t : apply) {
            applyTotal[megabytes] += t;
        }
    }
    std::printf("\nby file call, per Apply (mean of %d): calls, ms\n", runs);
    std::printf("%-16s %14s %14s\n", "call", "1 MB", "10 MB");
    std::map<std::size_t, double> inCalls;
    for (const auto& [step, spent] : bySize[1]) {
        const TimedCalls::Spent& large = bySize[10][step];
        std::printf("%-16s %5.1f %8.3f %5.1f %8.3f\n", platform::StepName(platform::FileCall{step}),
                    static_cast<double>(spent.calls) / runs, spent.seconds * 1000 / runs,
                    static_cast<double>(large.calls) / runs, large.seconds * 1000 / runs);
        inCalls[1] += spent.seconds;
        inCalls[10] += large.seconds;
    }
    // The lock, the rewrite of the lines and the copying of bytes.
    std::printf("%-16s %14.3f %14.3f\n", "outside the seam",
                (applyTotal[1] - inCalls[1]) * 1000 / runs,
                (applyTotal[10] - inCalls[10]) * 1000 / runs);
    return 0;
}
