// libFuzzer target of the byte rules: the lines of a file, the two path rules and
// the rewrite of the configuration file. Each input is held to properties that
// must hold for any bytes at all; a violation names the property and aborts, so
// that libFuzzer keeps the input.
//
// Input layout: the first byte chooses, in bit 7, the choice the player makes
// first (set: Documents), in bit 6 whether the descriptor's data-path line starts
// with "datapath=", and in bits 0-5 how many of the following bytes form the rest
// of that line. The rest of the input is the configuration file; it and each of
// its lines also serve as an executable's path.
#include "ConfigText.h"
#include "PathRules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace savetool {
namespace {

void Require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "byte rules: violated: %s\n", property);
        std::abort();
    }
}

constexpr std::size_t npos = std::string_view::npos;

std::string_view TextOf(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

// Empty when there is no zero byte, so a lost or an invented zero byte shows.
std::string_view TailOf(std::string_view bytes) {
    const std::size_t zero = bytes.find('\0');
    return zero == npos ? std::string_view() : bytes.substr(zero);
}

// A second reading of the lines, built another way so that it can catch
// SplitLines: every break turned into one LF first, then cut at the LFs.
Lines ReferenceLines(std::string_view bytes) {
    const std::string_view text = TextOf(bytes);
    std::string unified;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue; // the LF that follows ends the line
        }
        unified += text[i] == '\r' ? '\n' : text[i];
    }
    Lines lines;
    std::size_t start = 0;
    while (start < unified.size()) {
        const std::size_t lf = unified.find('\n', start);
        const std::size_t end = lf == npos ? unified.size() : lf;
        lines.push_back(unified.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool EveryBreakIsCrLf(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            return false;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
    }
    return true;
}

std::size_t DataPathLineCount(const Lines& lines) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const ByteString& line) { return IsDataPathLine(line); }));
}

// The lines a rewrite must leave: only the first data-path line differs.
Lines ExpectedLines(Lines lines, SaveLocation choice, const ByteString& dataPathLine) {
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const ByteString& line) { return IsDataPathLine(line); });
    if (first == lines.end()) {
        if (choice == SaveLocation::Documents) {
            lines.push_back(dataPathLine);
        }
    } else if (choice == SaveLocation::Documents) {
        *first = dataPathLine;
    } else {
        lines.erase(first);
    }
    return lines;
}

ByteString CheckedRewrite(std::string_view before, SaveLocation choice,
                          const ByteString& dataPathLine) {
    const ByteString after = RewriteConfiguration(before, choice, dataPathLine);
    const std::string_view text = TextOf(after);
    const Lines linesBefore = SplitLines(before);
    const Lines linesAfter = SplitLines(after);

    Require(TailOf(after) == TailOf(before),
            "the bytes from the first zero byte on are carried over unchanged");
    Require(text.empty() || (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n"),
            "the rewritten text ends in CR LF");
    Require(EveryBreakIsCrLf(text), "the rewritten text has no lone CR or LF");
    Require(linesAfter == ExpectedLines(linesBefore, choice, dataPathLine),
            "only the first data-path line is replaced, removed or appended");

    const bool lineIsDataPath = IsDataPathLine(dataPathLine);
    if (choice == SaveLocation::Documents && lineIsDataPath) {
        Require(LocationOf(linesAfter) == SaveLocation::Documents,
                "a file written for Documents reads back as Documents");
        Require(RewriteConfiguration(after, choice, dataPathLine) == after,
                "writing Documents twice changes nothing the second time");
    }
    if (choice == SaveLocation::InstallFolder && DataPathLineCount(linesBefore) <= 1) {
        Require(LocationOf(linesAfter) == SaveLocation::InstallFolder,
                "a file written for InstallFolder reads back as InstallFolder");
        Require(RewriteConfiguration(after, choice, dataPathLine) == after,
                "writing InstallFolder twice changes nothing the second time");
    }
    return after;
}

// For each offset of `path` and its end, whether a character starts there when
// the bytes are read from the first one: a lead byte with a byte after it is a
// character of two bytes.
std::vector<bool> CharacterStarts(const ByteString& path) {
    std::vector<bool> starts(path.size() + 1, false);
    for (std::size_t i = 0; i < path.size(); ++i) {
        starts[i] = true;
        if (IsCp932LeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
            ++i;
        }
    }
    starts[path.size()] = true;
    return starts;
}

void CheckPathRules(const ByteString& path) {
    const ByteString folder = ToolFolderOf(path, IsCp932LeadByte);
    const ByteString stem = WithoutExtension(path, IsCp932LeadByte);
    const std::vector<bool> starts = CharacterStarts(path);
    const auto isCharacter = [&](std::size_t i, const char* among) {
        return starts[i] && starts[i + 1] && std::string_view(among).find(path[i]) != npos;
    };

    Require(folder.size() <= path.size() && path.compare(0, folder.size(), folder) == 0,
            "the tool folder is a prefix of the path");
    Require(stem.size() <= path.size() && path.compare(0, stem.size(), stem) == 0,
            "the path without extension is a prefix of the path");
    Require(starts[folder.size()], "the tool folder does not end inside a character");
    Require(starts[stem.size()], "the path without extension does not end inside a character");

    Require(folder.empty() || isCharacter(folder.size() - 1, "\\:"),
            "the tool folder ends in a '\\' or ':' character");
    for (std::size_t i = folder.size(); i < path.size(); ++i) {
        Require(!isCharacter(i, "\\:"), "no '\\' or ':' character follows the tool folder");
    }
    Require(stem.size() >= folder.size(), "the extension never reaches into the tool folder");
    if (stem.size() < path.size()) {
        Require(isCharacter(stem.size(), "."), "the extension starts at a '.' character");
        for (std::size_t i = stem.size() + 1; i < path.size(); ++i) {
            Require(!isCharacter(i, ".\\:"), "the extension is cut at the last '.'");
        }
    } else {
        std::size_t last = npos;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (isCharacter(i, ".\\:")) {
                last = i;
            }
        }
        Require(last == npos || path[last] != '.', "a path whose last component has a '.' "
                                                   "loses its extension");
    }
}

} // namespace
} // namespace savetool

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace savetool;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const unsigned header = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
    const std::string_view rest = input.substr(input.empty() ? 0 : 1);
    const std::string_view lineBytes = rest.substr(0, header & 0x3F);
    const std::string_view file = rest.substr(lineBytes.size());

    // The descriptor's line is one line of a file: it holds no break and stops at
    // a zero byte.
    ByteString dataPathLine = (header & 0x40) != 0 ? "datapath=" : "";
    dataPathLine += lineBytes.substr(0, lineBytes.find_first_of(std::string_view("\r\n\0", 3)));

    const Lines lines = SplitLines(file);
    Require(lines == ReferenceLines(file), "the lines end at CR LF, CR or LF, before a zero byte");

    const ByteString original(file);
    const ByteString installFolder =
        CheckedRewrite(original, SaveLocation::InstallFolder, dataPathLine);
    const ByteString documents = CheckedRewrite(original, SaveLocation::Documents, dataPathLine);

    // The player switches, switches back and switches again.
    const SaveLocation first =
        (header & 0x80) != 0 ? SaveLocation::Documents : SaveLocation::InstallFolder;
    const SaveLocation second =
        first == SaveLocation::Documents ? SaveLocation::InstallFolder : SaveLocation::Documents;
    const ByteString& once = first == SaveLocation::Documents ? documents : installFolder;
    const ByteString twice = CheckedRewrite(once, second, dataPathLine);
    const ByteString thrice = CheckedRewrite(twice, first, dataPathLine);
    if (IsDataPathLine(dataPathLine)) {
        // Documents replaces the very line that InstallFolder then removes.
        const bool documentsFirst = first == SaveLocation::Documents;
        const ByteString& beforeDocuments = documentsFirst ? original : once;
        const ByteString& afterInstallFolder = documentsFirst ? twice : thrice;
        Require(afterInstallFolder == RewriteConfiguration(beforeDocuments,
                                                           SaveLocation::InstallFolder,
                                                           dataPathLine),
                "Documents then InstallFolder is InstallFolder alone");
    }

    CheckPathRules(original);
    for (const ByteString& line : lines) {
        CheckPathRules(line);
    }
    return 0;
}
