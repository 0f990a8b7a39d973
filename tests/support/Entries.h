#pragma once
// Entry handlers made straight from bytes, as the factory makes them for an
// extracted entry.
#include <memory>
#include <string>

#include "fixture/FixtureWriter.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace testing_support {

// The name must outlive the handler: handlers keep the entry information.
std::unique_ptr<FDBFile> MakeHandler(const std::string& name, const fixture::Bytes& content, uint32_t type = 0);

}  // namespace testing_support

}  // namespace arkvane
