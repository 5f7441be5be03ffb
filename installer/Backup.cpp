/*
 * Turns the record of a game folder's backup into text and back, compares versions, and takes the
 * installer's command line apart, all on strings in memory. ManifestText and ParseManifest are the
 * two halves of one format, so a keyword or separator changed in one must change in the other. The
 * manifest and the version texts are cut by the same Lines helper, whose views borrow the caller's
 * bytes. SplitCommandLine makes the list of arguments that ParseArguments sorts into options.
 */
#include "Backup.h"

#include "InstallJournal.h"

#include <algorithm>
#include <cwctype>

namespace ombrix {

const wchar_t BackupFolderName[] = L"汉化补丁备份";
const wchar_t ManifestName[] = L"备份清单.txt";

namespace {

// Compared as a whole line, so changing it makes ParseManifest refuse every manifest written
// before.
constexpr std::string_view ManifestHeading = "Ombrix backup manifest 1";

// A break at the very end adds no empty line, but one between lines is kept: "a\r\n\r\nb\n" gives
// "a", "", "b". The views point into `text`, whose bytes must outlive them.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            // With no LF left, end + 1 would wrap to 0, nothing would be removed and the loop
            // would never end.
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

// Ignores case, comparing character by character. The sizes are compared first because std::equal
// reads `name` without checking its end.
bool BackupManifest::Records(const std::wstring& name) const {
    for (const auto* list : {&kept, &added}) {
        for (const std::wstring& entry : *list) {
            if (entry.size() == name.size() &&
                std::equal(entry.begin(), entry.end(), name.begin(), [](wchar_t a, wchar_t b) {
                    return std::towlower(a) == std::towlower(b);
                })) {
                return true;
            }
        }
    }
    return false;
}

// Nothing is escaped, so a name must hold no line break and the version no tab if ParseManifest is
// to read the same record back.
std::string ManifestText(const BackupManifest& manifest) {
    std::string text = std::string(ManifestHeading) + "\r\n";
    text += "patch\t" + Utf8Of(manifest.patchVersion) + "\t" + Utf8Of(manifest.patchTitle) + "\r\n";
    for (const std::wstring& name : manifest.kept) {
        text += "kept\t" + Utf8Of(name) + "\r\n";
    }
    for (const std::wstring& name : manifest.added) {
        text += "added\t" + Utf8Of(name) + "\r\n";
    }
    text += "end\r\n";
    return text;
}

// All or nothing: one bad line refuses the whole text. The shortest manifest has three lines: the
// heading, the patch and the end.
std::optional<BackupManifest> ParseManifest(std::string_view bytes) {
    const std::vector<std::string_view> lines = Lines(bytes);
    // The last line says the manifest is whole.
    if (lines.size() < 3 || lines.front() != ManifestHeading || lines.back() != "end") {
        return std::nullopt;
    }
    BackupManifest manifest;
    bool patchSeen = false;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view kind = line.substr(0, tab);
        const std::string_view rest = line.substr(tab + 1);
        // A second patch line fails this test, falls through to the file names and is refused
        // there, since its kind is neither kept nor added.
        if (kind == "patch" && !patchSeen) {
            const std::size_t second = rest.find('\t');
            if (second == std::string_view::npos) {
                return std::nullopt;
            }
            manifest.patchVersion = WideOfUtf8(rest.substr(0, second));
            manifest.patchTitle = WideOfUtf8(rest.substr(second + 1));
            patchSeen = true;
            continue;
        }
        // Text that is not valid UTF-8 converts to "", so the test for an empty name refuses it
        // too.
        const std::wstring name = WideOfUtf8(rest);
        // A name is a file directly in the game folder, never a path.
        if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." ||
            name == L"..") {
            return std::nullopt;
        }
        if (kind == "kept") {
            manifest.kept.push_back(name);
        } else if (kind == "added") {
            manifest.added.push_back(name);
        } else {
            return std::nullopt;
        }
    }
    if (!patchSeen) {
        return std::nullopt;
    }
    return manifest;
}

// Characters other than digits are skipped, so "1.2b" counts as 1.2. For "1.0" and "1" the second
// round finds `b` used up, y stays 0 and the two are equal.
int CompareVersions(const std::wstring& a, const std::wstring& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        unsigned long x = 0;
        unsigned long y = 0;
        for (; i < a.size() && a[i] != L'.'; ++i) {
            x = a[i] >= L'0' && a[i] <= L'9' ? x * 10 + (a[i] - L'0') : x;
        }
        for (; j < b.size() && b[j] != L'.'; ++j) {
            y = b[j] >= L'0' && b[j] <= L'9' ? y * 10 + (b[j] - L'0') : y;
        }
        if (x != y) {
            return x < y ? -1 : 1;
        }
        // Steps over the dot. In a string already used up the index moves on past its end, which
        // is why the loops test with < and not with !=.
        ++i;
        ++j;
    }
    return 0;
}

bool VersionAccepted(std::string_view ver, const std::vector<std::string>& accepted) {
    const auto normal = [](std::string_view text) {
        std::vector<std::string_view> lines = Lines(text);
        // Only empty lines at the end go: "1.0\r\n\r\n" equals "1.0", while an empty line in the
        // middle still counts.
        while (!lines.empty() && lines.back().empty()) {
            lines.pop_back();
        }
        return lines;
    };
    const std::vector<std::string_view> found = normal(ver);
    for (const std::string& text : accepted) {
        if (normal(text) == found) {
            return true;
        }
    }
    return false;
}

// Several empty lines in a row separate like one, and no text can hold an empty line itself. Each
// line gets CR LF again, whatever break it had.
std::vector<std::string> AcceptedVersions(std::string_view resource) {
    std::vector<std::string> texts;
    std::string current;
    for (const std::string_view line : Lines(resource)) {
        if (line.empty()) {
            if (!current.empty()) {
                texts.push_back(current);
                current.clear();
            }
            continue;
        }
        current.append(line);
        current += "\r\n";
    }
    // The last text needs no empty line after it.
    if (!current.empty()) {
        texts.push_back(current);
    }
    return texts;
}

// For example, setup.exe "/LOG=C:\my logs\a.txt" /S gives two arguments, the first with its space
// and without its quotes. A bare "" gives an empty argument.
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
                // Before a quote, each pair of backslashes stands for one, and an odd one left
                // over makes the quote a plain character: three and a quote give one backslash and
                // a quote.
                if (i < commandLine.size() && commandLine[i] == L'"') {
                    argument.append(slashes / 2, L'\\');
                    if (slashes % 2 == 1) {
                        argument += L'"';
                        continue;
                    }
                    --i; // the quote is read next
                } else {
                    argument.append(slashes, L'\\');
                    // Back onto the last backslash, so that the loop's ++i lands on the character
                    // after the run instead of skipping it.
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
        arguments.push_back(argument);
    }
}

// /S must be a capital, so /s ends up in `unknown`; the other options ignore case. A later /LOG=
// replaces an earlier one, and /LOG= with no path after it counts as unknown.
Arguments ParseArguments(const std::vector<std::wstring>& arguments) {
    const auto same = [](const std::wstring& a, const wchar_t* b) {
        std::size_t k = 0;
        for (; k < a.size() && b[k] != L'\0'; ++k) {
            if (std::towlower(a[k]) != std::towlower(b[k])) {
                return false;
            }
        }
        // Both must end together, or "/rest" would pass for "/restore".
        return k == a.size() && b[k] == L'\0';
    };
    Arguments parsed;
    for (const std::wstring& argument : arguments) {
        if (argument == L"/S") {
            parsed.silent = true;
        } else if (same(argument, L"/restore")) {
            parsed.restore = true;
        } else if (argument.size() > 5 && same(argument.substr(0, 5), L"/LOG=")) {
            parsed.log = argument.substr(5);
        } else if (parsed.unknown.empty()) {
            parsed.unknown = argument;
        }
    }
    return parsed;
}

} // namespace ombrix
