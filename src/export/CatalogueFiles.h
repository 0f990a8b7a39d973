#pragma once
// Writing the catalogue back into its two files, as every other output is
// written: each beside its old version under a temporary name, and renamed
// over it only once both are complete.
#include <string>

#include "platform/Status.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

// Fails with the reason and, in failedPath, the file that could not be
// written; the old files are then left as they were.
Status SaveCatalogue(SchemaCatalogue& catalogue, std::string& failedPath);

}  // namespace arkvane
