#pragma once

// The version a text names, read as translation teams and the game write one:
// the rule the build reads the installer's title by (installer/res/
// team_names.py) and the installer reads the game's ver text by. Plain rules,
// tested on the host against the same table as the build's reading
// (installer/tests/version_table.txt).

#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// The last version the text names: a number of digits and dots right after
// "v", "V", "Ver" (any case, a "." allowed after it) or "版本" (spaces and
// colons allowed after it), or followed by "版" (spaces allowed before it) but
// not by "版本". "补丁1.3版" and "Ver1.2" give "1.3" and "1.2"; empty when the
// text names none.
std::wstring VersionInText(std::wstring_view text);

// The version a game's ver text carries: on its last line that is not blank,
// the one VersionInText finds, else the number the line begins with ("1.1 修正版"
// gives "1.1"); empty when neither.
std::wstring VersionOfVerText(std::wstring_view text);

// The version the build carries in the installer's resources: its digits and
// dots (ASCII), a NUL after them allowed; empty when the bytes are anything else.
std::wstring CarriedVersion(std::string_view bytes);

// Where the game's release stands against the ones the patch is for.
enum class ReleaseAge {
    Unknown, // the texts carry no versions to compare, or the game lies among them
    Older,   // older than every release the patch is for that carries a version
    Newer,   // newer than every one of them
};
ReleaseAge AgeOfRelease(std::wstring_view found, const std::vector<std::wstring>& accepted);

} // namespace ombrix
