#pragma once
// Gives one test the process-wide catalogue to itself: a fresh directory, no
// layouts, and layouts the test sets by hand. At the end the catalogue is
// saved into that directory, so the process never writes its files anywhere
// else when it ends.
#include <string>
#include <vector>

#include "support/Process.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

namespace testing_support {

class CatalogueScope {
public:
    CatalogueScope();
    ~CatalogueScope();
    CatalogueScope(const CatalogueScope&) = delete;
    CatalogueScope& operator=(const CatalogueScope&) = delete;

    // The layout used for entries of that name and unpacked size.
    void Use(const std::string& name, uint32_t sizeKey, const std::vector<TableColumn>& columns);
    const TableLayout* Find(const std::string& name) const;
    const std::string& Directory() const { return directory.Path(); }

private:
    TempDir directory;
};

}  // namespace testing_support

}  // namespace arkvane
