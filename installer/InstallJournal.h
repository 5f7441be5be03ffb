#pragma once

// The installation journal's format: a write-ahead log of one change of the game
// folder. Plain bytes in, plain records out, so that every reading of a cut-off
// or foreign journal is decided here and tested on the host.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// One planned change of an entry of the game folder, names relative to it: the
// target's former file, when there was one, goes to `aside` (a second name,
// kept), then `source` takes the target's name.
struct JournalStep {
    std::wstring target;
    std::wstring source;
    std::wstring aside;
    bool existed = false;        // the target was there before the run
    bool sourceIsFresh = true;   // written by the run (removed when it is undone)
    bool asideIsTemporary = true; // removed once the run is complete
    // The target goes and nothing takes its name: it is renamed aside (and, the
    // aside being temporary, gone once the run is complete). No source.
    bool removes = false;

    bool operator==(const JournalStep& other) const {
        return target == other.target && source == other.source && aside == other.aside &&
               existed == other.existed && sourceIsFresh == other.sourceIsFresh &&
               asideIsTemporary == other.asideIsTemporary && removes == other.removes;
    }
};

// A folder of the game folder that the run makes or removes as a whole, as part
// of the plan: made right after the plan is on the disk (and removed again when
// the run is undone), or removed once the run is complete.
struct JournalFolder {
    enum class Change { None, Make, Remove };
    Change change = Change::None;
    std::wstring name; // relative to the game folder

    bool operator==(const JournalFolder& other) const {
        return change == other.change && name == other.name;
    }
};

// How far a run got, by the last phase record that reached the disk whole.
enum class JournalPhase {
    Planned,   // the plan only: no file of the game was touched
    Swapping,  // every source is written and flushed; targets may have changed
    Committed, // every step was taken: the run is complete and is never undone
    Undone,    // every target is back as before; only the sources are left to remove
};

enum class JournalReading {
    Complete, // header and the whole plan read; `phase` says how far the run got
    Torn,     // cut off before its plan was flushed: nothing of the run began
    Foreign,  // not this installer's format (another version or another program)
};

struct ParsedJournal {
    JournalReading reading = JournalReading::Foreign;
    std::vector<JournalStep> steps;
    JournalFolder folder;
    JournalPhase phase = JournalPhase::Planned;
};

// The header and the plan, written and flushed before the run touches anything.
std::string JournalPlan(const std::vector<JournalStep>& steps, const JournalFolder& folder = {});
// One phase record, appended when the run reaches the phase.
std::string JournalPhaseRecord(JournalPhase phase);
// Reads a journal as a cut-off run leaves it: a record that is not whole (its
// checksum fails) ends the reading, since nothing after it was flushed.
ParsedJournal ParseJournal(std::string_view bytes);

// Names in the journal are UTF-8; these convert wide names (UTF-16 where
// wchar_t has 16 bits) both ways. A text that does not convert gives "".
std::string Utf8Of(const std::wstring& text);
std::wstring WideOfUtf8(std::string_view text);

} // namespace ombrix
