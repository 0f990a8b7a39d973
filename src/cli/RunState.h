#pragma once
// What one run carries from archive to archive and entry to entry: the
// standing answers of the overwrite prompt, the database that -d fills, and
// what came of it all. The driver owns it and hands it down.
#include <string>

namespace arkvane {

class SqliteDatabase;

struct RunState {
    bool overwrite = false;   // -y, or the answer "a"
    bool skipAll = false;     // the answer "s"
    SqliteDatabase* database = nullptr;

    bool done = false;   // something was listed or extracted
    unsigned failures = 0;

    // Tells one failure on standard error, "<what>: <reason>", and counts it.
    void Fail(const std::string& what, const std::string& reason);
};

}  // namespace arkvane
