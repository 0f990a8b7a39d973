/*
 * Builds a fixture archive on disk, opens it with the real reader and extracts single entries into
 * the folder beside it.
 */
#include "support/FixtureArchive.h"

#include <boost/filesystem/operations.hpp>
#include <stdexcept>

#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace testing_support {

FixtureArchive::FixtureArchive(const fixture::ArchiveBuilder& builder) {
    std::string path = dir_ / "fixture.fdb";
    WriteFile(path, builder.Build());
    boost::filesystem::create_directories(OutputDirectory());
    // Throwing here still destroys the members already built, so the temporary folder is removed.
    if (!archive_.Open(path)) throw std::runtime_error("the fixture archive does not open: " + path);
}

bool FixtureArchive::Extract(uint32_t entryIndex, KindSet kinds) {
    return ExtractEntry(archive_, entryIndex, OutputPath(archive_.EntryName(entryIndex)), kinds).Done();
}

}  // namespace testing_support

}  // namespace arkvane
