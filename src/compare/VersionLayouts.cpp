/*
 * Picks the columns a table is read with: a catalogue layout of exactly the table's size is
 * returned as it stands, otherwise columns are inferred from the rows and, unless inferOnly is
 * set, merged with the layout known under that name.
 */
#include "compare/VersionLayouts.h"

#include "tables/LayoutInference.h"

namespace arkvane {

const std::vector<TableColumn>& VersionLayouts::Lookup(const FDBEntryInfo& info, const uint8_t* data) {
    const std::string name = info.name ? info.name : "";
    const TableView table(data, info.unpackedSize);
    const TableLayout* stored = Stored(name, table.rowSize, info.unpackedSize);
    if (stored && stored->sizeKey == info.unpackedSize && !inferOnly) return stored->columns;
    // As the catalogue lays out a table it has no layout of this size for.
    if (!stored) stored = catalogue_.FindAny(name);
    TableLayout fresh;
    fresh.sizeKey = info.unpackedSize;
    fresh.columns = InferLayout(data, info.unpackedSize, pool_);
    if (stored && !inferOnly) MergeKnownLayout(fresh, *stored, table);
    // A deque leaves its elements in place as it grows, so references returned earlier stay valid.
    inferred_.push_back(std::move(fresh.columns));
    return inferred_.back();
}

const TableLayout* VersionLayouts::Stored(const std::string& name, uint32_t rowSize, uint32_t entrySize) {
    if (catalogue_.State() == CatalogueState::NotLoaded) catalogue_.LoadCatalogue();
    return catalogue_.Find(name, rowSize, entrySize);
}

}  // namespace arkvane
