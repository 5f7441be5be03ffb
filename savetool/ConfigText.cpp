#include "ConfigText.h"

#include <algorithm>

namespace savetool {
namespace {

std::string_view TextBeforeZero(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

} // namespace

Lines SplitLines(std::string_view bytes) {
    const std::string_view text = TextBeforeZero(bytes);
    Lines lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.emplace_back(text.substr(start, i - start));
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

ByteString JoinLines(const Lines& lines) {
    std::size_t size = 0;
    for (const auto& line : lines) {
        size += line.size() + 2;
    }
    ByteString text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

bool IsDataPathLine(std::string_view line) {
    return line.substr(0, 9) == "datapath=";
}

SaveLocation LocationOf(const Lines& lines) {
    const bool any = std::any_of(lines.begin(), lines.end(),
                                 [](const ByteString& line) { return IsDataPathLine(line); });
    return any ? SaveLocation::Documents : SaveLocation::InstallFolder;
}

void ApplyChoice(Lines& lines, SaveLocation choice, const ByteString& dataPathLine) {
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const ByteString& line) { return IsDataPathLine(line); });
    if (choice == SaveLocation::Documents) {
        if (first == lines.end()) {
            lines.push_back(dataPathLine);
        } else {
            *first = dataPathLine;
        }
    } else if (first != lines.end()) {
        lines.erase(first);
    }
}

ByteString RewriteConfiguration(std::string_view fileBytes, SaveLocation choice,
                                const ByteString& dataPathLine) {
    Lines lines = SplitLines(fileBytes);
    ApplyChoice(lines, choice, dataPathLine);
    ByteString text = JoinLines(lines);
    text += fileBytes.substr(TextBeforeZero(fileBytes).size());
    return text;
}

} // namespace savetool
