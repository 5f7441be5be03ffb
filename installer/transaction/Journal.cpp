#include "Journal.h"

#include "Crc32.h"
#include "Text.h"

#include <cstdio>
#include <cstdlib>

namespace ombrix {
namespace {

// The first line; a later format changes the number, and a journal of any other
// first line is never taken for one of this format.
constexpr std::string_view Heading = "Ombrix installation journal 3";

// A record: its text, a tab, '*' and the CRC-32 of the text in 8 hex digits, CR LF.
std::string Record(const std::string& text) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(Crc32(text.data(), text.size())));
    return text + "\t*" + crc + "\r\n";
}

// The text of a whole record at the start of `bytes`, which then loses it; false
// when the record is not whole.
bool TakeRecord(std::string_view& bytes, std::string_view& text) {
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
    if (parsedEnd != hex.c_str() + hex.size() || crc != Crc32(text.data(), text.size())) {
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
    switch (phase) {
    case JournalPhase::Undoing:
        return "undoing";
    case JournalPhase::Undone:
        return "undone";
    case JournalPhase::Committed:
        break;
    }
    return "commit";
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

bool FromHex(std::string_view hex, std::string& bytes) {
    const auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]);
        const int low = value(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

} // namespace

std::string JournalBegin(const JournalFolder& folder) {
    const char* change = folder.change == JournalFolder::Change::Make     ? "make"
                         : folder.change == JournalFolder::Change::Remove ? "remove"
                                                                          : "none";
    return Record(std::string(Heading)) +
           Record(std::string("begin\t") + change + "\t" + platform::Utf8Of(folder.name));
}

std::string JournalPlan(const std::vector<JournalStep>& steps,
                        const std::vector<JournalWrite>& carried) {
    std::string text = Record("plan\t" + std::to_string(steps.size()) + "\t" +
                              std::to_string(carried.size()));
    for (const JournalStep& step : steps) {
        std::string flags;
        flags += step.existed ? 'e' : '-';
        flags += step.removes ? 'r' : '-';
        text += Record("step\t" + flags + "\t" + platform::Utf8Of(step.target) + "\t" + platform::Utf8Of(step.source) +
                       "\t" + platform::Utf8Of(step.aside));
    }
    for (const JournalWrite& file : carried) {
        text += Record("carry\t" + platform::Utf8Of(file.target) + "\t" + Hex(file.bytes));
    }
    return text;
}

std::string JournalPhaseRecord(JournalPhase phase) {
    return Record(PhaseName(phase));
}

ParsedJournal ParseJournal(std::string_view bytes) {
    ParsedJournal journal;
    std::string_view text;
    // The first line decides whose journal this is. A file that is only the
    // start of this format's first line (or empty) was cut off while it was
    // being made.
    const std::string heading = Record(std::string(Heading));
    if (bytes.size() < heading.size()) {
        journal.reading = heading.compare(0, bytes.size(), bytes) == 0 ? JournalReading::Torn
                                                                       : JournalReading::Foreign;
        return journal;
    }
    if (bytes.substr(0, heading.size()) != heading) {
        journal.reading = JournalReading::Foreign;
        return journal;
    }
    bytes.remove_prefix(heading.size());
    const auto foreign = [&] {
        journal.reading = JournalReading::Foreign;
        return journal;
    };

    journal.reading = JournalReading::Torn;
    if (!TakeRecord(bytes, text)) {
        return journal;
    }
    std::vector<std::string_view> fields = Fields(text);
    if (fields.size() != 3 || fields[0] != "begin") {
        return foreign();
    }
    journal.folder.change = fields[1] == "make"     ? JournalFolder::Change::Make
                            : fields[1] == "remove" ? JournalFolder::Change::Remove
                                                    : JournalFolder::Change::None;
    journal.folder.name = platform::WideOfUtf8(fields[2]);
    if ((fields[1] != "none") != (journal.folder.change != JournalFolder::Change::None) ||
        journal.folder.name.empty() != (journal.folder.change == JournalFolder::Change::None)) {
        return foreign();
    }
    if (!TakeRecord(bytes, text)) {
        return journal;
    }
    fields = Fields(text);
    if (fields.size() != 3 || fields[0] != "plan") {
        return foreign();
    }
    const unsigned long count = std::strtoul(std::string(fields[1]).c_str(), nullptr, 10);
    const unsigned long carriedCount = std::strtoul(std::string(fields[2]).c_str(), nullptr, 10);
    for (unsigned long i = 0; i < count; ++i) {
        if (!TakeRecord(bytes, text)) {
            return journal; // torn inside the plan
        }
        fields = Fields(text);
        if (fields.size() != 5 || fields[0] != "step" || fields[1].size() != 2 ||
            (fields[1][0] != 'e' && fields[1][0] != '-') ||
            (fields[1][1] != 'r' && fields[1][1] != '-')) {
            return foreign();
        }
        JournalStep step;
        step.existed = fields[1][0] == 'e';
        step.removes = fields[1][1] == 'r';
        step.target = platform::WideOfUtf8(fields[2]);
        step.source = platform::WideOfUtf8(fields[3]);
        step.aside = platform::WideOfUtf8(fields[4]);
        if (step.target.empty() || (step.source.empty() != step.removes) || step.aside.empty()) {
            return foreign();
        }
        journal.steps.push_back(std::move(step));
    }
    for (unsigned long i = 0; i < carriedCount; ++i) {
        if (!TakeRecord(bytes, text)) {
            return journal; // torn inside the plan
        }
        fields = Fields(text);
        JournalWrite file;
        file.target = platform::WideOfUtf8(fields[1 % fields.size()]);
        if (fields.size() != 3 || fields[0] != "carry" || file.target.empty() ||
            !FromHex(fields[2], file.bytes)) {
            return foreign();
        }
        journal.carried.push_back(std::move(file));
    }
    journal.reading = JournalReading::Complete;
    while (TakeRecord(bytes, text)) {
        if (text == PhaseName(JournalPhase::Undoing)) {
            journal.phase = JournalPhase::Undoing;
        } else if (text == PhaseName(JournalPhase::Undone)) {
            journal.phase = JournalPhase::Undone;
        } else {
            return foreign();
        }
    }
    return journal;
}

} // namespace ombrix
