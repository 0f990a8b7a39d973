/*
 * Builds entry handlers from bytes in memory and edits or searches the layout list of a catalogue
 * the caller passes in. MakeHandler describes the entry, copies its content and gives both to
 * CreateHandler. UseLayout replaces by name, so FindLayout then finds the layout set last.
 */
#include "support/Entries.h"

#include <algorithm>

namespace arkvane {

namespace testing_support {

std::unique_ptr<FDBFile> MakeHandler(const std::string& name, const fixture::Bytes& content, uint32_t type,
                                     LayoutSource* layouts) {
    FDBEntryInfo info;
    info.name = name.c_str();
    info.type = type;
    info.unpackedSize = uint32_t(content.size());
    // Sized from the same content as unpackedSize, so the two agree; ownership moves to
    // CreateHandler.
    EntryBuffer data(new uint8_t[content.size()]);
    std::copy(content.begin(), content.end(), data.get());
    return CreateHandler(info, std::move(data), layouts);
}

void UseLayout(SchemaCatalogue& catalogue, const std::string& name, uint32_t sizeKey,
               const std::vector<TableColumn>& columns) {
    std::vector<TableLayout>& tables = catalogue.Tables();
    tables.erase(std::remove_if(tables.begin(), tables.end(), [&](const TableLayout& t) { return t.name == name; }),
                 tables.end());
    tables.push_back({name, sizeKey, columns});
}

// The pointer refers into the catalogue's vector, so a later UseLayout can invalidate it.
const TableLayout* FindLayout(SchemaCatalogue& catalogue, const std::string& name) {
    for (const TableLayout& layout : catalogue.Tables())
        if (layout.name == name) return &layout;
    return nullptr;
}

}  // namespace testing_support

}  // namespace arkvane
