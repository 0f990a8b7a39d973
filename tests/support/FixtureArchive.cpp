#include "support/FixtureArchive.h"

#include <boost/filesystem/operations.hpp>
#include <stdexcept>

namespace testing_support {

FixtureArchive::FixtureArchive(const fixture::ArchiveBuilder& builder) {
    std::string path = dir_ / "fixture.fdb";
    WriteFile(path, builder.Build());
    boost::filesystem::create_directories(OutputDirectory());
    if (!archive_.Open(path)) throw std::runtime_error("the fixture archive does not open: " + path);
}

bool FixtureArchive::Extract(uint32_t entryIndex, unsigned kinds) {
    return archive_.ExtractEntry(entryIndex, OutputPath(archive_.EntryName(entryIndex)), kinds);
}

}  // namespace testing_support
