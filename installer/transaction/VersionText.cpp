/*
 * Finds version numbers in free text and judges by them whether a game's release is older or newer
 * than the accepted ones. VersionInText scans a text for numbers and keeps the last one with a
 * mark beside it; VersionOfVerText picks the line to scan and falls back to an unmarked leading
 * number. AgeOfRelease reads both sides through VersionOfVerText and leaves the ordering to
 * CompareVersions. An empty string means "no version" throughout.
 */
#include "VersionText.h"

#include "Versions.h"

namespace ombrix {

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\x3000';
}

wchar_t Lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The end of the number of digits and dots that begins at `at`: digits, then
// any ".digits" that follow.
std::size_t NumberEnd(std::wstring_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    // A dot counts only with a digit after it, so "1.2." ends after the 2 and the full stop of a
    // sentence stays out.
    while (end + 1 < text.size() && text[end] == L'.' && IsDigit(text[end + 1])) {
        end += 2;
        while (end < text.size() && IsDigit(text[end])) {
            ++end;
        }
    }
    return end;
}

bool MarkedBefore(std::wstring_view text, std::size_t start) {
    // "v1", "Ver1", "v.1", "Ver.1"
    const std::size_t mark = start > 0 && text[start - 1] == L'.' ? start - 1 : start;
    if (mark >= 1 && Lower(text[mark - 1]) == L'v') {
        return true;
    }
    if (mark >= 3 && Lower(text[mark - 3]) == L'v' && Lower(text[mark - 2]) == L'e' &&
        Lower(text[mark - 1]) == L'r') {
        return true;
    }
    // "版本1", "版本 1", "版本：1"
    std::size_t at = start;
    // Only this form steps back over spaces and colons: "v 1" is not marked, "版本 1" is.
    while (at > 0 && (IsSpace(text[at - 1]) || text[at - 1] == L':' || text[at - 1] == L'\xFF1A')) {
        --at;
    }
    return at >= 2 && text[at - 2] == L'\x7248' && text[at - 1] == L'\x672C';
}

bool MarkedAfter(std::wstring_view text, std::size_t end) {
    // "1.1版", "1.1 版", but not "1.1版本"
    while (end < text.size() && IsSpace(text[end])) {
        ++end;
    }
    return end < text.size() && text[end] == L'\x7248' &&
           !(end + 1 < text.size() && text[end + 1] == L'\x672C');
}

std::wstring_view Trimmed(std::wstring_view line) {
    while (!line.empty() && IsSpace(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && IsSpace(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

std::wstring VersionInText(std::wstring_view text) {
    std::wstring_view found;
    for (std::size_t at = 0; at < text.size();) {
        if (!IsDigit(text[at])) {
            ++at;
            continue;
        }
        const std::size_t end = NumberEnd(text, at);
        if (MarkedBefore(text, at) || MarkedAfter(text, end)) {
            found = text.substr(at, end - at);
        }
        // Jumps past the whole number, so "1.2.3" is judged once and its "2.3" is never tried
        // alone. NumberEnd moves at least one digit here, so the loop always ends.
        at = end;
    }
    return std::wstring(found);
}

std::wstring VersionOfVerText(std::wstring_view text) {
    std::wstring_view last;
    while (!text.empty()) {
        // A "\r\n" pair yields an empty line between its two characters, which the blank test
        // below drops.
        const std::size_t end = text.find_first_of(L"\r\n");
        const std::wstring_view line = Trimmed(text.substr(0, end));
        if (!line.empty()) {
            last = line;
        }
        if (end == std::wstring_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    if (last.empty()) {
        return {};
    }
    if (std::wstring marked = VersionInText(last); !marked.empty()) {
        return marked;
    }
    return IsDigit(last.front()) ? std::wstring(last.substr(0, NumberEnd(last, 0)))
                                 : std::wstring();
}

std::wstring CarriedVersion(std::string_view bytes) {
    // Only trailing NULs are dropped; one between digits fails the test below and gives an empty
    // result.
    while (!bytes.empty() && bytes.back() == '\0') {
        bytes.remove_suffix(1);
    }
    std::wstring version;
    for (const char c : bytes) {
        if (!(c == '.' || (c >= '0' && c <= '9'))) {
            return {};
        }
        version += static_cast<wchar_t>(c);
    }
    return version;
}

ReleaseAge AgeOfRelease(std::wstring_view found, const std::vector<std::wstring>& accepted) {
    const std::wstring game = VersionOfVerText(found);
    if (game.empty()) {
        return ReleaseAge::Unknown;
    }
    // Both start true and survive only while every comparison agrees. With 1.1 and 1.3 accepted,
    // 1.2 clears first `older`, then `newer`, and ends as Unknown; an equal version clears both at
    // once.
    bool older = true;
    bool newer = true;
    bool compared = false;
    for (const std::wstring& text : accepted) {
        const std::wstring version = VersionOfVerText(text);
        if (version.empty()) {
            continue;
        }
        compared = true;
        const int order = CompareVersions(game, version);
        older = older && order < 0;
        newer = newer && order > 0;
    }
    // Without this, a list with no readable version would leave `older` true and report Older.
    if (!compared) {
        return ReleaseAge::Unknown;
    }
    return older ? ReleaseAge::Older : newer ? ReleaseAge::Newer : ReleaseAge::Unknown;
}

} // namespace ombrix
