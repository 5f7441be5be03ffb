#pragma once

// What the backup of a game folder's former files records, the versions it is
// compared by, and the installer's command line: plain rules, tested on the host.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// The folder of the game folder that keeps every file the first installation
// replaced, and its manifest inside it.
extern const wchar_t BackupFolderName[];
extern const wchar_t ManifestName[];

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

// Dotted numbers compared number by number, a missing number counting as 0:
// 1.10 > 1.9, 1.0 == 1. Negative, zero or positive as a is older, the same or
// newer than b.
int CompareVersions(const std::wstring& a, const std::wstring& b);

// Whether the game's own version text `ver` is one the team accepts: the
// accepted texts are compared line by line, each line without its line end,
// and the trailing empty lines of either left out.
bool VersionAccepted(std::string_view ver, const std::vector<std::string>& accepted);
// The accepted texts as the build carries them: each text's lines, the texts
// separated by an empty line.
std::vector<std::string> AcceptedVersions(std::string_view resource);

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

// A script's exit codes.
enum ExitCode : int {
    ExitDone = 0,
    ExitNotForThisFolder = 2, // not the game's folder, or a release the patch is not for
    ExitFailedUnchanged = 3,
    ExitFailedNotRestored = 4, // the next start puts the folder right
    ExitAnotherCopy = 5,
    ExitNothingToRestore = 6,
    ExitUnknownArgument = 64,
};

} // namespace ombrix
