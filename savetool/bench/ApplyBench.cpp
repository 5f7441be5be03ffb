// Times Apply on large configuration files against a plain read and write of the
// same bytes with the same flush, and prints the figures. Not a test: timings
// depend on the machine.
#include "SaveLocationFiles.h"
#include "TempFolder.h"
#include "Timing.h"
#include "Handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

using benchtiming::BestOf;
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

} // namespace

int main() {
    std::printf("%-10s %12s %12s %8s\n", "size", "Apply ms", "plain ms", "ratio");
    for (const std::size_t megabytes : {1u, 10u}) {
        TempFolder folder("bench");
        folder.Write("Tavrel", "x\r\ngame.ini\r\ncaption\r\ndatapath=$(personalpath)/Kelvara/\r\n");
        folder.Write("game.ini", ConfigOfSize(megabytes * 1024 * 1024));
        SaveLocationFiles files;
        files.LoadDescriptor(folder.Path() + "Tavrel.exe");
        files.LoadConfiguration();
        const int runs = 7;
        const double apply = BestOf(runs, [&](int run) {
            files.Apply(run % 2 == 0 ? SaveLocation::InstallFolder : SaveLocation::Documents);
        });
        const double plain = BestOf(runs, [&](int) { PlainReadWrite(folder.Path() + "game.ini"); });
        std::printf("%7zu MB %12.2f %12.2f %8.2f\n", megabytes, apply * 1000, plain * 1000,
                    apply / plain);
    }
    return 0;
}
