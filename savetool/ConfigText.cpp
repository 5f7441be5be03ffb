#include "ConfigText.h"

#include <algorithm>

namespace savetool {
namespace {

std::string_view TextBeforeZero(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

} // namespace

namespace {

// One line of a text: its bytes, and where the next line starts.
struct LineSpan {
    std::string_view line;
    std::size_t next;
    bool endsInCrLf; // the line break is CR LF already
};

// The line that starts at `start`, which is inside `text`.
LineSpan LineAt(std::string_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
        ++end;
    }
    const std::string_view line = text.substr(start, end - start);
    if (end == text.size()) {
        return {line, end, false};
    }
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
        return {line, end + 2, true};
    }
    return {line, end + 1, false};
}

} // namespace

Lines SplitLines(std::string_view bytes) {
    const std::string_view text = TextBeforeZero(bytes);
    Lines lines;
    for (std::size_t start = 0; start < text.size();) {
        const LineSpan span = LineAt(text, start);
        lines.emplace_back(span.line);
        start = span.next;
    }
    return lines;
}

bool IsDataPathLine(std::string_view line) {
    return line.substr(0, 9) == "datapath=";
}

SaveLocation LocationOf(const Lines& lines) {
    const bool any = std::any_of(lines.begin(), lines.end(),
                                 [](const ByteString& line) { return IsDataPathLine(line); });
    return any ? SaveLocation::Documents : SaveLocation::InstallFolder;
}

void RewriteConfiguration(std::string_view fileBytes, SaveLocation choice,
                          const ByteString& dataPathLine, const TextSink& put) {
    const std::string_view text = TextBeforeZero(fileBytes);
    // Most lines already end in CR LF: such runs go out whole, and only the lines
    // that change (the first data-path line, a line with another break) one by one.
    std::size_t putUpTo = 0;
    const auto putUnchangedUpTo = [&](std::size_t end) {
        if (end > putUpTo) {
            put(text.substr(putUpTo, end - putUpTo));
        }
    };
    const auto putLine = [&](std::string_view line) {
        if (!line.empty()) {
            put(line);
        }
        put("\r\n");
    };
    bool found = false;
    for (std::size_t start = 0; start < text.size();) {
        const LineSpan span = LineAt(text, start);
        if (!found && IsDataPathLine(span.line)) {
            found = true;
            putUnchangedUpTo(start);
            if (choice == SaveLocation::Documents) {
                putLine(dataPathLine);
            }
            putUpTo = span.next;
        } else if (!span.endsInCrLf) {
            putUnchangedUpTo(start);
            putLine(span.line);
            putUpTo = span.next;
        }
        start = span.next;
    }
    putUnchangedUpTo(text.size());
    if (!found && choice == SaveLocation::Documents) {
        putLine(dataPathLine);
    }
    if (text.size() < fileBytes.size()) {
        put(fileBytes.substr(text.size()));
    }
}

ByteString RewriteConfiguration(std::string_view fileBytes, SaveLocation choice,
                                const ByteString& dataPathLine) {
    ByteString rewritten;
    RewriteConfiguration(fileBytes, choice, dataPathLine,
                         [&](std::string_view piece) { rewritten += piece; });
    return rewritten;
}

} // namespace savetool
