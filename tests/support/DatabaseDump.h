#pragma once
// A database's whole content as lines, read through the SQLite library, so
// that two databases can be compared cell by cell: every table's schema as
// PRAGMA table_info gives it, then its rows in rowid order, each value with
// its storage class and exact value (a real as its bits).
#include <string>
#include <vector>

namespace arkvane {

namespace testing_support {

std::vector<std::string> DumpDatabase(const std::string& path);

}  // namespace testing_support

}  // namespace arkvane
