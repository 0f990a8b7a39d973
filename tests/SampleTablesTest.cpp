/*
 * Extracts each table of the sample archive through one shared catalogue, then checks the output
 * from three sides: the files written, the rows SQLite holds once the scripts are loaded, and the
 * text of one CSV. The queries rely on the scripts having been loaded into the same database
 * first.
 */
#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include "archive/FDBArchive.h"
#include "handlers/HandlerFactory.h"
#include "tables/SchemaCatalogue.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using Rows = std::vector<std::string>;

namespace {

// Every table of the bundled sample, extracted as CSV and SQL with layouts
// inferred from scratch; all scripts load into one database.
TEST(SampleTables, ComeOutAsCsvAndLoadableSql) {
    SchemaCatalogue catalogue;
    TempDir dir;
    FDBArchive archive(ARKVANE_SAMPLE);
    ASSERT_GT(archive.EntryCount(), 0u);
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        std::string name = archive.EntryName(i);
        if (!boost::algorithm::iends_with(name, ".db")) continue;
        // Without a backslash, npos + 1 wraps to 0 and the whole name is kept.
        std::string leaf = name.substr(name.find_last_of('\\') + 1);
        EXPECT_TRUE(ExtractEntry(archive, i, dir / leaf, ExportKind::CSV | ExportKind::SQL, {nullptr, nullptr, &catalogue})) << name;
    }
    // An entry need not yield both kinds: ZoneChannel.db gets neither suffix, string_eneu.db only
    // a script.
    EXPECT_EQ(ListFiles(dir.Path()),
              (Rows{"ZoneChannel.db", "items.db.csv", "items.db.sql", "learnmagic.db.csv", "learnmagic.db.sql",
                    "learnmagic.db_normalmagic.csv", "learnmagic.db_spmagic.csv", "string_eneu.db.sql"}));

    // Made after the listing above, which would otherwise include it.
    std::string db = dir / "sample.sqlite";
    for (const char* script : {"items.db.sql", "learnmagic.db.sql", "string_eneu.db.sql"}) {
        ProcessResult load = RunSqlScript(db, ReadFile(dir / script));
        EXPECT_EQ(load.exitCode, 0) << script << load.err;
    }
    EXPECT_EQ(QueryRows(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
              (Rows{"'items.db'", "'learnmagic.db'", "'normalmagic'", "'spmagic'", "'strings'"}));
    EXPECT_EQ(QueryRows(db, "SELECT (SELECT count(*) FROM `items.db`), (SELECT count(*) FROM `learnmagic.db`),"
                            " (SELECT count(*) FROM spmagic), (SELECT count(*) FROM normalmagic),"
                            " (SELECT count(*) FROM strings)"),
              Rows{"6,4,6,4,4"});
    // Ordering by rowid checks the stored order; id restarts at 1 for each guid, and 1 + 2 + 3
    // rows give the 6 counted above.
    EXPECT_EQ(QueryRows(db, "SELECT guid, id, i1 FROM spmagic ORDER BY rowid"),
              (Rows{"501,1,2000", "502,1,3000", "502,2,3010", "503,1,4000", "503,2,4010", "503,3,4020"}));
    EXPECT_EQ(QueryRows(db, "SELECT guid, name, weight FROM `items.db` WHERE guid = 100037"), Rows{"100037,'shield',3.0"});

    std::string items = ReadFile(dir / "items.db.csv");
    // One header line plus the 6 rows counted in SQL.
    EXPECT_EQ(std::count(items.begin(), items.end(), '\n'), 7);
    // Searching backwards from position 0 can match only at the start.
    EXPECT_EQ(items.rfind("guid;stackable;weight;", 0), 0u) << items;
}

}  // namespace

}  // namespace arkvane
