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
// target's former file, when there was one, is kept under `aside` (a second
// name in the run's own folder), then `source` takes the target's name.
struct JournalStep {
    std::wstring target;
    std::wstring source;
    std::wstring aside;
    bool existed = false; // the target was there before the run
    // The target goes and nothing takes its name: it is renamed aside. No source.
    bool removes = false;

    bool operator==(const JournalStep& other) const {
        return target == other.target && source == other.source && aside == other.aside &&
               existed == other.existed && removes == other.removes;
    }
};

// A folder of the game folder that the run makes or removes as a whole: made
// once the plan is on the disk (and removed again when the run is undone), or
// removed once the run is complete.
struct JournalFolder {
    enum class Change { None, Make, Remove };
    Change change = Change::None;
    std::wstring name; // relative to the game folder

    bool operator==(const JournalFolder& other) const {
        return change == other.change && name == other.name;
    }
};

// A small file whose bytes the journal carries: written durably once the run
// has committed (off the player's wait), and again by a start after a cut, so
// that nothing before the commit needs to flush it.
struct JournalWrite {
    std::wstring target; // relative to the game folder; empty: none
    std::string bytes;

    bool operator==(const JournalWrite& other) const {
        return target == other.target && bytes == other.bytes;
    }
};

// How far a run got, by the last record that reached the disk whole.
enum class JournalPhase {
    Committed, // the whole plan: every source and aside was on the disk before it
    Undoing,   // the run that committed is being undone: the start goes on with it
    Undone,    // every target is back as before; only the run's own files are left
};

enum class JournalReading {
    Complete, // header and the whole plan read; `phase` says how far the run got
    Torn,     // cut off before its plan was whole: no target was touched (`folder`
              // is known when the record of the beginning is whole)
    Foreign,  // not this installer's format (another version or another program)
};

struct ParsedJournal {
    JournalReading reading = JournalReading::Foreign;
    std::vector<JournalStep> steps;
    JournalFolder folder;
    std::vector<JournalWrite> carried;
    JournalPhase phase = JournalPhase::Committed;
};

// The header and the folder the run will make or remove, written as the run
// begins and not flushed: a journal that holds no more is a run that changed
// nothing of the game.
std::string JournalBegin(const JournalFolder& folder = {});
// The plan, appended and flushed once every source and aside is on the disk:
// its flush is the run's commit.
std::string JournalPlan(const std::vector<JournalStep>& steps,
                        const std::vector<JournalWrite>& carried = {});
// One phase record, appended when the run reaches the phase.
std::string JournalPhaseRecord(JournalPhase phase);
// Reads a journal as a cut-off run leaves it: a record that is not whole (its
// checksum fails) ends the reading, since nothing after it was flushed.
ParsedJournal ParseJournal(std::string_view bytes);

} // namespace ombrix
