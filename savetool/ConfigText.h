#pragma once

#include "PathRules.h"

#include <functional>
#include <string_view>
#include <vector>

namespace savetool {

enum class SaveLocation {
    Documents,     // a data-path line is present
    InstallFolder, // none is
};

using Lines = std::vector<ByteString>;

// The lines of a text file's bytes: the text ends at the first zero byte; CR LF,
// a lone CR and a lone LF each end a line; a break at the very end starts no line.
Lines SplitLines(std::string_view bytes);

// A line whose first nine bytes are exactly "datapath=".
bool IsDataPathLine(std::string_view line);

SaveLocation LocationOf(const Lines& lines);

// The whole new content of a configuration file: its lines, each ended by CR LF,
// with the first data-path line added, replaced or removed for the player's
// choice. The lines stop at the first zero byte; everything from that byte on is
// carried through after them, so nothing of the game's file is lost.
ByteString RewriteConfiguration(std::string_view fileBytes, SaveLocation choice,
                                const ByteString& dataPathLine);

// The same content handed to `put` piece by piece, in order, so that a large file
// is rewritten without a second copy of it in memory: runs of lines that stay as
// they are come straight out of `fileBytes`.
using TextSink = std::function<void(std::string_view piece)>;
void RewriteConfiguration(std::string_view fileBytes, SaveLocation choice,
                          const ByteString& dataPathLine, const TextSink& put);

} // namespace savetool
