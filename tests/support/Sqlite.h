#pragma once
// The real sqlite3 shell as the peer of the SQL scripts: scripts are run into
// a database file and the tables that come out are read back.
#include <string>
#include <vector>

#include "support/Process.h"

namespace arkvane {

namespace testing_support {

constexpr char kSqliteShell[] = "/usr/bin/sqlite3";

// Runs a script into the database, stopping at the first error.
ProcessResult RunSqlScript(const std::string& database, const std::string& script);
// The rows of a query, one line each, values as SQL literals ('text', NULL, 12).
// Fails the current test when the shell reports an error.
std::vector<std::string> QueryRows(const std::string& database, const std::string& query);

}  // namespace testing_support

}  // namespace arkvane
