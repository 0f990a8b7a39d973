#include "compare/VersionLayouts.h"

#include <algorithm>

#include "tables/LayoutInference.h"

namespace arkvane {

const std::vector<TableColumn>& VersionLayouts::Lookup(const FDBEntryInfo& info, const uint8_t* data) {
    const TableLayout* stored = Stored(info.name ? info.name : "");
    if (stored && stored->sizeKey == info.unpackedSize && !inferOnly) return stored->columns;
    TableLayout fresh;
    fresh.name = stored ? stored->name : "";
    fresh.sizeKey = info.unpackedSize;
    fresh.columns = InferLayout(data, info.unpackedSize);
    if (stored && !inferOnly) MergeLayout(fresh, *stored);
    inferred_.push_back(std::move(fresh.columns));
    return inferred_.back();
}

const TableLayout* VersionLayouts::Stored(const std::string& name) {
    if (catalogue_.State() == CatalogueState::NotLoaded) catalogue_.LoadCatalogue();
    const std::vector<TableLayout>& tables = catalogue_.Tables();
    auto stored = std::find_if(tables.begin(), tables.end(), [&](const TableLayout& t) { return t.name == name; });
    return stored == tables.end() ? nullptr : &*stored;
}

}  // namespace arkvane
