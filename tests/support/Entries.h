#pragma once
// Entry handlers made straight from bytes, as the factory makes them for an
// extracted entry.
#include <memory>
#include <string>
#include <vector>

#include "fixture/FixtureWriter.h"
#include "handlers/HandlerFactory.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

namespace testing_support {

// The name must outlive the handler: handlers keep the entry information.
// Table handlers look their layouts up in layouts.
std::unique_ptr<FDBFile> MakeHandler(const std::string& name, const fixture::Bytes& content, uint32_t type = 0,
                                     LayoutSource* layouts = nullptr);

// The layout used for entries of that name and unpacked size, in place of
// any other of that name.
void UseLayout(SchemaCatalogue& catalogue, const std::string& name, uint32_t sizeKey,
               const std::vector<TableColumn>& columns);
const TableLayout* FindLayout(SchemaCatalogue& catalogue, const std::string& name);

}  // namespace testing_support

}  // namespace arkvane
