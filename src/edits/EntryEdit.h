#pragma once
// What the edited files make of one entry's content when a version of the
// game is written back: nothing (not edited), new content, or the reasons it
// cannot be written. Every reader of edits (tables, string tables, the
// database) answers in this one shape, so that the rebuild tells them alike
// and writes nothing while any entry is refused.
#include <cstdint>
#include <string>
#include <vector>

namespace arkvane {

// One value, line or file that cannot be written back, and where it stands.
struct EditProblem {
    std::string file;
    uint64_t line = 0;     // counted from 1; 0 for the file as a whole
    std::string column;    // empty for the line or file as a whole
    std::string reason;
};

struct EntryEdit {
    enum class State { Unedited, Edited, Refused };
    State state = State::Unedited;
    // The new unpacked content, when Edited.
    std::vector<uint8_t> content;
    // What changed, for the report: rows of a table (and its sub-tables), or
    // records of a string table.
    bool strings = false;
    uint32_t changed = 0;
    uint32_t added = 0;
    uint32_t removed = 0;
    // When Refused: every problem found, in file and line order.
    std::vector<EditProblem> problems;
};

// An edit refused for one reason, of the file as a whole or of one line.
EntryEdit Refusal(const std::string& file, const std::string& reason, uint64_t line = 0);

// How many problems of one entry are told; after them one line says that
// more follow, so that a file edited all wrong is not told line by line.
constexpr size_t kMostProblems = 1000;
// Adds problem to problems, or the line that says more follow, or nothing.
void AddProblem(std::vector<EditProblem>& problems, EditProblem problem);

}  // namespace arkvane
