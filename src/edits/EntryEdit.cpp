/*
 * Shapes refusals of an entry's edit and keeps its list of problems within a bound.
 */
#include "edits/EntryEdit.h"

#include <utility>

namespace arkvane {

EntryEdit Refusal(const std::string& file, const std::string& reason, uint64_t line) {
    EntryEdit edit;
    edit.state = EntryEdit::State::Refused;
    edit.problems.push_back({file, line, "", reason});
    return edit;
}

void AddProblem(std::vector<EditProblem>& problems, EditProblem problem) {
    // With kMostProblems at 1000, the 1001st problem becomes the closing line; later calls find
    // 1001 and add nothing.
    if (problems.size() < kMostProblems) {
        problems.push_back(std::move(problem));
    } else if (problems.size() == kMostProblems) {
        problem.column.clear();
        problem.reason = "and more problems after this line";
        problems.push_back(std::move(problem));
    }
}

}  // namespace arkvane
