#pragma once

// Versions: of the patch, compared number by number, and of the game, as its
// version text reads. Plain rules, tested on the host.

#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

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

} // namespace ombrix
