#include "cli/RunState.h"

#include <chrono>

#include "export/CatalogueFiles.h"
#include "export/ConsoleText.h"
#include "export/TextEscaping.h"
#include "platform/FileLock.h"
#include "tables/LayoutInference.h"

namespace arkvane {

// Makes only the reason printable; callers must do the same for what, as SaveCatalogue does with
// its path.
void RunState::Fail(const std::string& what, const std::string& reason) {
    ++failures;
    // A reason may quote a name from the archive (the database's do).
    PrintError(what + ": " + Printable(reason) + "\n");
}

const std::vector<TableColumn>& RunState::Lookup(const FDBEntryInfo& info, const uint8_t* data) {
    {
        std::lock_guard<std::mutex> lock(catalogueMutex_);
        if (catalogue.State() == CatalogueState::NotLoaded) catalogue.LoadCatalogue();
        if (const std::vector<TableColumn>* known = catalogue.Known(info, data)) {
            std::vector<TableColumn>& columns = handedOut_[std::this_thread::get_id()];
            columns = *known;
            return columns;
        }
    }
    std::vector<TableColumn> inferred = InferLayout(data, info.unpackedSize, &pool);
    std::lock_guard<std::mutex> lock(catalogueMutex_);
    std::vector<TableColumn>& columns = handedOut_[std::this_thread::get_id()];
    columns = catalogue.Add(info, data, std::move(inferred));
    return columns;
}

void RunState::KeepLayout(const FDBEntryInfo& info, const uint8_t* data, const std::vector<TableColumn>& columns) {
    std::lock_guard<std::mutex> lock(catalogueMutex_);
    if (catalogue.State() == CatalogueState::NotLoaded) catalogue.LoadCatalogue();
    catalogue.KeepLayout(info, data, columns);
}

void RunState::SaveCatalogue() {
    if (catalogue.State() != CatalogueState::Changed) return;
    // Other runs in the folder write the files too: under the lock this run
    // puts its layouts into them as they are by then.
    platform::FileLock lock(catalogue.PathOf(kLockFile));
    Status locked = lock.Lock(std::chrono::seconds(1), [&] {
        PrintError("waiting for the lock on " + Printable(lock.Path()) + ": another run is writing the catalogue\n");
    });
    if (!locked) {
        Fail("cannot write " + Printable(lock.Path()), locked.Reason());
        return;
    }
    bool kept = false;
    std::string failedPath;
    // A file that cannot be read again cannot be written either: what it
    // holds would be lost.
    Status read = catalogue.Rebase(kept, failedPath);
    if (!read) {
        Fail("cannot write " + Printable(failedPath), read.Reason());
        return;
    }
    if (!kept) return;
    Status saved = arkvane::SaveCatalogue(catalogue, failedPath);
    if (!saved) Fail("cannot write " + Printable(failedPath), saved.Reason());
}

}  // namespace arkvane
