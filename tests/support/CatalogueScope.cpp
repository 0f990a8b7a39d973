/*
 * Takes over the process-wide catalogue while one object lives. Construction points it at a
 * temporary directory and leaves it without layouts, Use and Find work directly on its table list,
 * and destruction saves a changed catalogue before clearing the list. All of this goes through the
 * single instance, so two scopes alive together would clear each other's layouts.
 */
#include "support/CatalogueScope.h"

#include <algorithm>

namespace arkvane {

namespace testing_support {

CatalogueScope::CatalogueScope() {
    SchemaCatalogue& catalogue = SchemaCatalogue::Instance();
    catalogue.SetDirectory(directory.Path());
    // The first lookup of a process loads the files and drops what was set
    // before; make it happen now, on an empty table.
    if (catalogue.State() == NotLoaded) {
        std::vector<uint8_t> emptyTable(kTableHeaderSize, 0);
        FDBEntryInfo info;
        info.name = "";
        info.unpackedSize = uint32_t(emptyTable.size());
        catalogue.Lookup(info, emptyTable.data());
    }
    catalogue.Tables().clear();
}

CatalogueScope::~CatalogueScope() {
    SchemaCatalogue& catalogue = SchemaCatalogue::Instance();
    // Saving comes before the clear, and the directory member is removed only after this body
    // ends, so its folder still exists here.
    if (catalogue.State() == Changed) catalogue.SaveCatalogue();
    catalogue.Tables().clear();
}

void CatalogueScope::Use(const std::string& name, uint32_t sizeKey, const std::vector<TableColumn>& columns) {
    std::vector<TableLayout>& tables = SchemaCatalogue::Instance().Tables();
    // Layouts of this name go whatever their sizeKey, so Find cannot return an older one.
    tables.erase(std::remove_if(tables.begin(), tables.end(), [&](const TableLayout& t) { return t.name == name; }),
                 tables.end());
    tables.push_back({name, sizeKey, columns});
}

const TableLayout* CatalogueScope::Find(const std::string& name) const {
    for (const TableLayout& layout : SchemaCatalogue::Instance().Tables())
        if (layout.name == name) return &layout;
    return nullptr;
}

}  // namespace testing_support

}  // namespace arkvane
