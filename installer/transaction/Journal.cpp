#include "Journal.h"

#include "Crc32.h"
#include "GameFiles.h"
#include "Names.h"
#include "Text.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace ombrix {
namespace {

// The first line names the format; a later format changes the number, and the
// journal of any other number is another version's, never read as this one.
constexpr std::string_view HeadingPrefix = "Ombrix installation journal ";
constexpr std::string_view FormatNumber = "4";

std::string Hex64(std::uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string Hex32(std::uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// A record: its text, a tab, '*' and a CRC-32 in 8 hex digits, CR LF. The
// header's CRC is of its text; every later record's is of the run's nonce (as
// the header writes it) and the text, so that it validates only in its own run.
std::uint32_t Checksum(std::string_view nonce, std::string_view text) {
    return Crc32(text.data(), text.size(), Crc32(nonce.data(), nonce.size()));
}

std::string Recorded(std::string_view nonce, const std::string& text) {
    return text + "\t*" + Hex32(Checksum(nonce, text)) + "\r\n";
}

// The text of a whole record at the start of `bytes`, which then loses it; false
// when the record is not whole.
bool TakeRecord(std::string_view& bytes, std::string_view nonce, std::string_view& text) {
    const std::size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos || end < 10) {
        return false;
    }
    const std::string_view line = bytes.substr(0, end);
    const std::size_t mark = line.size() - 10;
    if (line.substr(mark, 2) != "\t*") {
        return false;
    }
    char* parsedEnd = nullptr;
    const std::string hex(line.substr(mark + 2));
    const unsigned long crc = std::strtoul(hex.c_str(), &parsedEnd, 16);
    text = line.substr(0, mark);
    if (parsedEnd != hex.c_str() + hex.size() || crc != Checksum(nonce, text)) {
        return false;
    }
    bytes.remove_prefix(end + 2);
    return true;
}

std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = text.find('\t');
        fields.push_back(text.substr(0, tab));
        if (tab == std::string_view::npos) {
            return fields;
        }
        text.remove_prefix(tab + 1);
    }
}

const char* PhaseName(JournalPhase phase) {
    return phase == JournalPhase::Undoing ? "undoing" : "undone";
}

// The format number of a whole first line of the form every version writes, or
// nothing when the first line is not one (zeros, stale bytes, a cut).
std::optional<std::string_view> FormatOf(std::string_view bytes) {
    if (bytes.substr(0, HeadingPrefix.size()) != HeadingPrefix) {
        return std::nullopt;
    }
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view number = bytes.substr(HeadingPrefix.size(), end - HeadingPrefix.size());
    number = number.substr(0, number.find_first_not_of("0123456789"));
    if (number.empty()) {
        return std::nullopt;
    }
    return number;
}

} // namespace

bool IsOwnName(std::wstring_view name) {
    if (!platform::IsConfinedName(name, 2)) {
        return false;
    }
    const std::size_t separator = name.find(L'\\');
    if (separator == std::wstring_view::npos) {
        return true;
    }
    const std::wstring_view folder = name.substr(0, separator);
    return folder == RunFolderName || folder == BackupFolderName;
}

std::string JournalRecords::Record(const std::string& text) const {
    return Recorded(Hex64(nonce_), text);
}

std::string JournalRecords::Begin(const JournalFolder& folder) const {
    const char* change = folder.change == JournalFolder::Change::Make     ? "make"
                         : folder.change == JournalFolder::Change::Remove ? "remove"
                                                                          : "none";
    const std::string heading =
        std::string(HeadingPrefix) + std::string(FormatNumber) + "\t" + Hex64(nonce_);
    return Recorded({}, heading) +
           Record(std::string("begin\t") + change + "\t" + platform::Utf8Of(folder.name));
}

std::string JournalRecords::Plan(const std::vector<JournalStep>& steps) const {
    std::string text = Record("plan\t" + std::to_string(steps.size()));
    for (const JournalStep& step : steps) {
        std::string flags;
        flags += step.existed ? 'e' : '-';
        flags += step.removes ? 'r' : '-';
        text += Record("step\t" + flags + "\t" + platform::Utf8Of(step.target) + "\t" +
                       platform::Utf8Of(step.source) + "\t" + platform::Utf8Of(step.aside));
    }
    return text;
}

std::string JournalRecords::Phase(JournalPhase phase) const {
    return Record(PhaseName(phase));
}

ParsedJournal ParseJournal(std::string_view bytes) {
    ParsedJournal journal;
    journal.reading = JournalReading::Torn;
    // A whole first line of another number is another version's journal. Any
    // other start (empty, zeros where the data did not reach the disk, stale
    // bytes, a cut header) is a run whose plan never reached the disk.
    const std::optional<std::string_view> format = FormatOf(bytes);
    if (!format) {
        return journal;
    }
    if (*format != FormatNumber) {
        journal.reading = JournalReading::Foreign;
        return journal;
    }
    std::string_view text;
    if (!TakeRecord(bytes, {}, text)) {
        return journal;
    }
    const std::vector<std::string_view> heading = Fields(text);
    if (heading.size() != 2 || heading[1].size() != 16) {
        return journal;
    }
    const std::string nonce(heading[1]);
    char* nonceEnd = nullptr;
    journal.nonce = std::strtoull(nonce.c_str(), &nonceEnd, 16);
    if (nonceEnd != nonce.c_str() + nonce.size()) {
        return journal;
    }
    const auto ends = [&](JournalReading reading) {
        journal.reading = reading;
        return journal;
    };

    if (!TakeRecord(bytes, nonce, text)) {
        return journal;
    }
    std::vector<std::string_view> fields = Fields(text);
    if (fields.size() != 3 || fields[0] != "begin") {
        return ends(JournalReading::Foreign);
    }
    journal.folder.change = fields[1] == "make"     ? JournalFolder::Change::Make
                            : fields[1] == "remove" ? JournalFolder::Change::Remove
                                                    : JournalFolder::Change::None;
    journal.folder.name = platform::WideOfUtf8(fields[2]);
    if ((fields[1] != "none") != (journal.folder.change != JournalFolder::Change::None) ||
        journal.folder.name.empty() != (journal.folder.change == JournalFolder::Change::None)) {
        return ends(JournalReading::Foreign);
    }
    if (journal.folder.change != JournalFolder::Change::None &&
        !platform::IsConfinedName(journal.folder.name, 1)) {
        return ends(JournalReading::Untrusted);
    }
    if (!TakeRecord(bytes, nonce, text)) {
        return journal;
    }
    fields = Fields(text);
    if (fields.size() != 2 || fields[0] != "plan") {
        return ends(JournalReading::Foreign);
    }
    const unsigned long count = std::strtoul(std::string(fields[1]).c_str(), nullptr, 10);
    bool trusted = true;
    for (unsigned long i = 0; i < count; ++i) {
        if (!TakeRecord(bytes, nonce, text)) {
            return journal; // torn inside the plan
        }
        fields = Fields(text);
        if (fields.size() != 5 || fields[0] != "step" || fields[1].size() != 2 ||
            (fields[1][0] != 'e' && fields[1][0] != '-') ||
            (fields[1][1] != 'r' && fields[1][1] != '-')) {
            return ends(JournalReading::Foreign);
        }
        JournalStep step;
        step.existed = fields[1][0] == 'e';
        step.removes = fields[1][1] == 'r';
        step.target = platform::WideOfUtf8(fields[2]);
        step.source = platform::WideOfUtf8(fields[3]);
        step.aside = platform::WideOfUtf8(fields[4]);
        if (step.target.empty() || (step.source.empty() != step.removes) || step.aside.empty()) {
            return ends(JournalReading::Foreign);
        }
        trusted = trusted && IsOwnName(step.target) && IsOwnName(step.aside) &&
                  (step.removes || IsOwnName(step.source));
        journal.steps.push_back(std::move(step));
    }
    // Only a whole plan is acted on, so only a whole plan can be untrusted.
    if (!trusted) {
        return ends(JournalReading::Untrusted);
    }
    journal.reading = JournalReading::Complete;
    while (TakeRecord(bytes, nonce, text)) {
        if (text == PhaseName(JournalPhase::Undoing)) {
            journal.phase = JournalPhase::Undoing;
        } else if (text == PhaseName(JournalPhase::Undone)) {
            journal.phase = JournalPhase::Undone;
        } else {
            return ends(JournalReading::Foreign);
        }
    }
    return journal;
}

} // namespace ombrix
