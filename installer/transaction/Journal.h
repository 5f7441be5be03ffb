#pragma once

// The installation journal's format: a write-ahead log of one change of the game
// folder. Plain bytes in, plain records out, so that every reading of a cut-off,
// zeroed, stale, foreign or forged journal is decided here and tested on the host.

#include <cstdint>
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

// How far a run got, by the last record that reached the disk whole. A whole
// plan with no record after it has committed: a start takes its steps again.
enum class JournalPhase {
    Planned, // the whole plan: every source and aside was on the disk before it
    Undoing, // the run that committed is being undone: the start goes on with it
    Undone,  // every target is back as before; only the run's own files are left
};

enum class JournalReading {
    Complete,  // header and the whole plan read; `phase` says how far the run got
    Torn,      // no whole plan reached the disk, so no target was touched: cut off,
               // zeros where the data did not reach the disk, stale bytes, or
               // records of another run (`folder` is known when the record of the
               // beginning is whole)
    Foreign,   // the journal of another version of the installer
    Untrusted, // whole, but it names a place this installer never uses: outside
               // the game folder, a device, a stream, a name Windows would change
};

struct ParsedJournal {
    JournalReading reading = JournalReading::Torn;
    std::uint64_t nonce = 0; // the run's, once its header is whole
    std::vector<JournalStep> steps;
    JournalFolder folder;
    JournalPhase phase = JournalPhase::Planned;
};

// The records of one run's journal. Each run has a nonce of its own, which its
// header names and every other record's checksum covers: a block of an earlier
// run's journal (a file system may show stale blocks after a cut) never reads as
// one of this run.
class JournalRecords {
public:
    explicit JournalRecords(std::uint64_t nonce) : nonce_(nonce) {}

    // The header and the folder the run will make or remove, written as the
    // run begins and not flushed: a journal that holds no more is a run that
    // changed nothing of the game.
    std::string Begin(const JournalFolder& folder = {}) const;
    // The plan, appended and flushed once every source and aside is on the
    // disk: its flush is the run's commit.
    std::string Plan(const std::vector<JournalStep>& steps) const;
    // Undoing or Undone, appended when the run reaches the phase.
    std::string Phase(JournalPhase phase) const;

private:
    std::string Record(const std::string& text) const;
    std::uint64_t nonce_;
};

// Reads a journal as a cut-off run leaves it: a record that is not whole (its
// checksum fails) ends the reading, since nothing after it was flushed.
ParsedJournal ParseJournal(std::string_view bytes);

// Whether a name read from a journal is one of the installer's own places: a
// file of the game folder, or one in the run's folder or the backup folder.
bool IsOwnName(std::wstring_view name);

} // namespace ombrix
