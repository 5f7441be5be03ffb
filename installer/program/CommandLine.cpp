/*
 * Turns the raw command line into the settings a run acts on: SplitCommandLine cuts the text into
 * arguments without judging them, and ParseArguments matches each against the known switches.
 * Neither reports a failure; it is left to the caller to refuse what lands in `unknown`.
 */
#include "CommandLine.h"

#include <cwctype>

namespace ombrix {

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
    std::size_t i = 0;
    // The program's name ends at the first space outside quotes; backslashes
    // are plain characters in it.
    bool quoted = false;
    for (; i < commandLine.size(); ++i) {
        if (commandLine[i] == L'"') {
            quoted = !quoted;
        } else if (!quoted && (commandLine[i] == L' ' || commandLine[i] == L'\t')) {
            break;
        }
    }
    std::vector<std::wstring> arguments;
    for (;;) {
        while (i < commandLine.size() && (commandLine[i] == L' ' || commandLine[i] == L'\t')) {
            ++i;
        }
        if (i >= commandLine.size()) {
            return arguments;
        }
        std::wstring argument;
        quoted = false;
        for (; i < commandLine.size(); ++i) {
            const wchar_t c = commandLine[i];
            if (!quoted && (c == L' ' || c == L'\t')) {
                break;
            }
            if (c == L'\\') {
                std::size_t slashes = 0;
                while (i < commandLine.size() && commandLine[i] == L'\\') {
                    ++slashes;
                    ++i;
                }
                // Backslashes are halved only before a quote: three and a quote give one backslash
                // and a literal quote, two and a quote give one backslash and a quote that opens
                // or closes. Elsewhere, as in C:\a\b, each stands for itself.
                if (i < commandLine.size() && commandLine[i] == L'"') {
                    argument.append(slashes / 2, L'\\');
                    if (slashes % 2 == 1) {
                        argument += L'"';
                        // i stands on the escaped quote; the loop's own ++i passes over it.
                        continue;
                    }
                    --i; // the quote is read next
                } else {
                    argument.append(slashes, L'\\');
                    // Steps back so that the loop's ++i lands on the character after the
                    // backslashes, not past it.
                    --i;
                }
                continue;
            }
            if (c == L'"') {
                if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == L'"') {
                    argument += L'"'; // "" inside quotes is one quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            argument += c;
        }
        // Also reached with nothing collected: a bare "" gives an empty argument.
        arguments.push_back(argument);
    }
}

Arguments ParseArguments(const std::vector<std::wstring>& arguments) {
    const auto same = [](const std::wstring& a, const wchar_t* b) {
        std::size_t k = 0;
        for (; k < a.size() && b[k] != L'\0'; ++k) {
            if (std::towlower(a[k]) != std::towlower(b[k])) {
                return false;
            }
        }
        // Both must end together, or /S would also match /Setup.
        return k == a.size() && b[k] == L'\0';
    };
    Arguments parsed;
    for (const std::wstring& argument : arguments) {
        // Every switch in any case: a script that writes /s must never meet
        // a box it cannot answer.
        if (same(argument, L"/S")) {
            parsed.silent = true;
        } else if (same(argument, L"/restore")) {
            parsed.restore = true;
        } else if (argument.size() > 5 && same(argument.substr(0, 5), L"/LOG=")) {
            // Of several /LOG= the last counts; one without a path goes to `unknown`.
            parsed.log = argument.substr(5);
        } else if (parsed.unknown.empty()) {
            parsed.unknown = argument;
        }
    }
    return parsed;
}

} // namespace ombrix
