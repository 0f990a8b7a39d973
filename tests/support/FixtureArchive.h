#pragma once
// A fixture archive written to a fresh folder and opened with the real reader,
// with an "out" folder beside it to extract entries into.
#include <string>

#include "archive/FDBArchive.h"
#include "fixture/FixtureWriter.h"
#include "handlers/FDBFile.h"
#include "support/Process.h"

namespace arkvane {

namespace testing_support {

class FixtureArchive {
public:
    explicit FixtureArchive(const fixture::ArchiveBuilder& builder);

    FDBArchive& Archive() { return archive_; }
    // The folder that extracted entries go to.
    std::string OutputDirectory() const { return dir_ / "out"; }
    std::string OutputPath(const std::string& name) const { return OutputDirectory() + "/" + name; }
    // ExtractEntry of one entry to the output folder under its stored name.
    bool Extract(uint32_t entryIndex, KindSet kinds);

private:
    TempDir dir_;
    FDBArchive archive_;
};

}  // namespace testing_support

}  // namespace arkvane
