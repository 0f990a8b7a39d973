#include "cli/RunState.h"

#include "cli/ConsoleText.h"
#include "export/CatalogueFiles.h"
#include "export/TextEscaping.h"

namespace arkvane {

void RunState::Fail(const std::string& what, const std::string& reason) {
    ++failures;
    // A reason may quote a name from the archive (the database's do).
    PrintError(what + ": " + Printable(reason) + "\n");
}

const std::vector<TableColumn>& RunState::Lookup(const FDBEntryInfo& info, const uint8_t* data) {
    if (catalogue.State() == CatalogueState::NotLoaded) catalogue.LoadCatalogue();
    return catalogue.Lookup(info, data);
}

void RunState::KeepLayout(const FDBEntryInfo& info, const uint8_t* data, const std::vector<TableColumn>& columns) {
    if (catalogue.State() == CatalogueState::NotLoaded) catalogue.LoadCatalogue();
    catalogue.KeepLayout(info, data, columns);
}

void RunState::SaveCatalogue() {
    if (catalogue.State() != CatalogueState::Changed) return;
    std::string failedPath;
    Status saved = arkvane::SaveCatalogue(catalogue, failedPath);
    if (!saved) Fail("cannot write " + Printable(failedPath), saved.Reason());
}

}  // namespace arkvane
