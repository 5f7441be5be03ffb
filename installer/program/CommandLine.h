#pragma once

// The installer's command line: plain rules, tested on the host.

#include <string>
#include <vector>

namespace ombrix {

// The installer's command line.
struct Arguments {
    bool silent = false;  // /S
    bool restore = false; // /restore
    std::wstring log;     // /LOG=path
    std::wstring unknown; // the first argument that is none of these
};
// The arguments after the program's own name, split as Windows' C runtime
// splits a command line (spaces outside quotes, backslashes before quotes).
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);
Arguments ParseArguments(const std::vector<std::wstring>& arguments);

} // namespace ombrix
