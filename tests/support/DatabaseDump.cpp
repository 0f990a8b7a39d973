/*
 * Turns a SQLite file into a flat list of text lines. DumpDatabase opens the file read-only, lists
 * the schema, and picks the table names out of those lines to query each table's columns and rows.
 * Rows runs each query and ValueText renders each cell with its storage class, so the integer 1
 * and the text '1' give different lines. Errors are recorded as test failures without stopping,
 * and the lines gathered so far are returned.
 */
#include "support/DatabaseDump.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>

namespace arkvane {

namespace testing_support {

namespace {

// A backtick inside the name is doubled, so a`b becomes `a``b` and stays one identifier in the
// query.
std::string Quote(const std::string& name) {
    std::string quoted = "`";
    for (char c : name) {
        quoted += c;
        if (c == '`') quoted += '`';
    }
    return quoted + "`";
}

std::string ValueText(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL: return "NULL";
        case SQLITE_INTEGER: return "int " + std::to_string(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT: {
            char text[64];
            // Hexadecimal floating point loses no digits, so reals that differ only in the last
            // bit still give different lines.
            std::snprintf(text, sizeof text, "real %a", sqlite3_column_double(statement, column));
            return text;
        }
        case SQLITE_TEXT: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // The explicit length keeps text that contains a zero byte whole; the text is fetched
            // first because that call may convert the value and change its byte count.
            return "text '" + std::string(text, sqlite3_column_bytes(statement, column)) + "'";
        }
        default: return "blob of " + std::to_string(sqlite3_column_bytes(statement, column));
    }
}

// Every row of the query, its values joined by " | ".
std::vector<std::string> Rows(sqlite3* db, const std::string& query, const std::string& prefix) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    // A failed prepare leaves the statement null, so there is nothing to finalize on this path.
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << query << ": " << sqlite3_errmsg(db);
        return rows;
    }
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string line = prefix;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) line += (i ? " | " : "") + ValueText(statement, i);
        rows.push_back(line);
    }
    if (code != SQLITE_DONE) ADD_FAILURE() << query << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rows;
}

}  // namespace

std::vector<std::string> DumpDatabase(const std::string& path) {
    std::vector<std::string> dump;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
        // SQLite normally hands back a handle even when opening fails; it holds the message read
        // above and must still be closed.
        sqlite3_close(db);
        return dump;
    }
    std::vector<std::string> tables;
    for (const std::string& row :
         Rows(db, "SELECT type, name FROM sqlite_schema ORDER BY type, name", "")) {
        dump.push_back("schema " + row);
        // A table called items arrives as text 'table' | text 'items'. Matching this prefix skips
        // indexes and views, and cutting the prefix and the closing quote leaves items.
        const std::string marker = "text 'table' | text '";
        if (row.compare(0, marker.size(), marker) == 0)
            tables.push_back(row.substr(marker.size(), row.size() - marker.size() - 1));
    }
    for (const std::string& table : tables) {
        std::string quoted = Quote(table);
        for (const std::string& line : Rows(db, "PRAGMA table_info(" + quoted + ")", table + " column "))
            dump.push_back(line);
        for (const std::string& line : Rows(db, "SELECT * FROM " + quoted + " ORDER BY rowid", table + " row "))
            dump.push_back(line);
    }
    sqlite3_close(db);
    return dump;
}

}  // namespace testing_support

}  // namespace arkvane
