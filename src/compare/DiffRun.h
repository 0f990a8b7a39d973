#pragma once
// What a comparison of two versions needs of the run that asks for it:
// failures told and counted where the run counts them, and the run's
// catalogue of table layouts.
#include <string>

#include "tables/SchemaCatalogue.h"

namespace arkvane {

class DiffRun {
public:
    // Tells one failure on standard error, "<what>: <reason>", and counts it.
    virtual void Fail(const std::string& what, const std::string& reason) = 0;
    // The run's catalogue, its files not read yet when no table asked.
    virtual SchemaCatalogue& Catalogue() = 0;

protected:
    ~DiffRun() = default;
};

}  // namespace arkvane
