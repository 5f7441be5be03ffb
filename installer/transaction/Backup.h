#pragma once

// What the backup of a game folder's former files records: plain rules, tested
// on the host.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// Which game files an installation changed since the game was as shipped:
// `kept` were there and are kept in the backup folder, `added` were not there
// and go when the installation is undone. And which patch is installed.
struct BackupManifest {
    std::wstring patchVersion; // "1.0"; may be empty
    std::wstring patchTitle;
    std::vector<std::wstring> kept;
    std::vector<std::wstring> added;

    bool Records(const std::wstring& name) const;
    bool operator==(const BackupManifest& other) const {
        return patchVersion == other.patchVersion && patchTitle == other.patchTitle &&
               kept == other.kept && added == other.added;
    }
};

// UTF-8 text, CR LF lines: a first line naming the format, the patch's line,
// then one line per file.
std::string ManifestText(const BackupManifest& manifest);
// Nothing when the text is not a whole manifest of this format.
std::optional<BackupManifest> ParseManifest(std::string_view bytes);

} // namespace ombrix
