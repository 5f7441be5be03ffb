/*
 * Orders dotted versions, and matches a game's version text against a list of accepted texts.
 * AcceptedVersions splits a resource into the list form that VersionAccepted takes;
 * CompareVersions works on its own.
 */
#include "Versions.h"

#include "Text.h"

namespace ombrix {
namespace {


} // namespace

int CompareVersions(const std::wstring& a, const std::wstring& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        unsigned long x = 0;
        unsigned long y = 0;
        // Characters other than digits and dots are skipped, so "1a2" reads as 12. A text already
        // used up leaves its part at 0.
        for (; i < a.size() && a[i] != L'.'; ++i) {
            x = a[i] >= L'0' && a[i] <= L'9' ? x * 10 + (a[i] - L'0') : x;
        }
        for (; j < b.size() && b[j] != L'.'; ++j) {
            y = b[j] >= L'0' && b[j] <= L'9' ? y * 10 + (b[j] - L'0') : y;
        }
        if (x != y) {
            return x < y ? -1 : 1;
        }
        // Steps over the dot; past the end of the shorter text the index just keeps growing, which
        // the `<` tests allow.
        ++i;
        ++j;
    }
    return 0;
}

bool VersionAccepted(std::string_view ver, const std::vector<std::string>& accepted) {
    const auto normal = [](std::string_view text) {
        std::vector<std::string_view> lines = platform::LinesOf(text);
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

std::vector<std::string> AcceptedVersions(std::string_view resource) {
    std::vector<std::string> texts;
    std::string current;
    for (const std::string_view line : platform::LinesOf(resource)) {
        if (line.empty()) {
            // Several empty lines in a row add no empty text.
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

} // namespace ombrix
