#pragma once
// The layouts each side of a comparison is laid out with, as an extraction of
// that version alone would lay it, without changing the run's catalogue:
// comparing an old version must not replace the layout a user keeps for the
// new one.
#include <deque>
#include <string>
#include <vector>

#include "archive/WorkerPool.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

class VersionLayouts : public LayoutSource {
public:
    VersionLayouts(SchemaCatalogue& catalogue, WorkerPool* pool) : catalogue_(catalogue), pool_(pool) {}

    const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data) override;

    // The catalogue's layout of the name for tables of this row size (see
    // SchemaCatalogue::Find); null for none.
    const TableLayout* Stored(const std::string& name, uint32_t rowSize, uint32_t entrySize);

    // Lays the next tables out as inferred from their rows alone.
    bool inferOnly = false;

private:
    SchemaCatalogue& catalogue_;
    WorkerPool* pool_;
    std::deque<std::vector<TableColumn>> inferred_;
};

}  // namespace arkvane
