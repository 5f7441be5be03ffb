/*
 * Turns a backup manifest into text and back, and looks names up in it. The parser takes the
 * layout the writer produces: heading, patch line, file lines, "end". A line it cannot place
 * refuses the whole text, so a caller gets a full manifest or nothing, never a partial one. File
 * names keep their order within each list.
 */
#include "Backup.h"

#include "Text.h"

#include <algorithm>
#include <cwctype>

namespace ombrix {
namespace {

constexpr std::string_view ManifestHeading = "Ombrix backup manifest 1";

} // namespace

// Ignores case, so "Data.bin" finds "DATA.BIN" in either list. The sizes are compared first
// because std::equal reads as many characters of the name as the entry has.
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

std::string ManifestText(const BackupManifest& manifest) {
    std::string text = std::string(ManifestHeading) + "\r\n";
    text += "patch\t" + platform::Utf8Of(manifest.patchVersion) + "\t" + platform::Utf8Of(manifest.patchTitle) + "\r\n";
    for (const std::wstring& name : manifest.kept) {
        text += "kept\t" + platform::Utf8Of(name) + "\r\n";
    }
    for (const std::wstring& name : manifest.added) {
        text += "added\t" + platform::Utf8Of(name) + "\r\n";
    }
    text += "end\r\n";
    return text;
}

std::optional<BackupManifest> ParseManifest(std::string_view bytes) {
    const std::vector<std::string_view> lines = platform::LinesOf(bytes);
    // The last line says the manifest is whole.
    if (lines.size() < 3 || lines.front() != ManifestHeading || lines.back() != "end") {
        return std::nullopt;
    }
    BackupManifest manifest;
    bool patchSeen = false;
    // Leaves out the heading and "end": of five lines, indexes 1 to 3 are read.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view kind = line.substr(0, tab);
        const std::string_view rest = line.substr(tab + 1);
        // A second patch line fails this test and is refused further down, since "patch" is not a
        // file kind.
        if (kind == "patch" && !patchSeen) {
            const std::size_t second = rest.find('\t');
            if (second == std::string_view::npos) {
                return std::nullopt;
            }
            // The version ends at the first tab and may be empty; the title is all that follows,
            // further tabs included.
            manifest.patchVersion = platform::WideOfUtf8(rest.substr(0, second));
            manifest.patchTitle = platform::WideOfUtf8(rest.substr(second + 1));
            patchSeen = true;
            continue;
        }
        const std::wstring name = platform::WideOfUtf8(rest);
        // Whether the name is one a restore may act on is the reader's
        // question (a plain file of the game folder); here only that there is one.
        if (name.empty()) {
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
    // Reached by a text with a heading, one kept line and "end", which is long enough but names no
    // patch.
    if (!patchSeen) {
        return std::nullopt;
    }
    return manifest;
}

} // namespace ombrix
