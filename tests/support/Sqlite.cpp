/*
 * Runs the sqlite3 shell through RunProgram, with a script on its standard input or a query as its
 * last argument.
 */
#include "support/Sqlite.h"

#include <gtest/gtest.h>

#include <sstream>

namespace arkvane {

namespace testing_support {

ProcessResult RunSqlScript(const std::string& database, const std::string& script) {
    RunOptions options;
    options.input = script;
    return RunProgram(kSqliteShell, {"-batch", "-bail", database}, options);
}

std::vector<std::string> QueryRows(const std::string& database, const std::string& query) {
    ProcessResult result = RunProgram(kSqliteShell, {"-batch", "-bail", "-quote", database, query});
    // EXPECT lets the function go on after a failure, so the rows that did arrive are still
    // returned.
    EXPECT_EQ(result.exitCode, 0) << query << "\n" << result.err;
    EXPECT_EQ(result.err, "") << query;
    std::vector<std::string> rows;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
}

}  // namespace testing_support

}  // namespace arkvane
