/*
 * Writes one string table in three forms: "key"="value" lines, an SQL script, and a column merged
 * straight into a database. WriteText and WriteSQL parse the entry's buffer themselves. The
 * database route can be split: PrepareDatabase parses ahead and leaves the result in prepared_,
 * which WriteDatabase consumes, or builds itself when it finds none.
 */
#include "handlers/FDBFileStringDB.h"

#include <exception>

#include <boost/filesystem/path.hpp>

#include "export/OutputFile.h"
#include "export/SqliteDatabase.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

std::string LineFeedsEscaped(std::string_view text) { return EscapedLineBreaks(text, LineBreaks::LineFeeds); }

std::string SqlText(std::string_view text) { return EscapeSqlText(std::string(text)); }

}  // namespace

bool FDBFileStringDB::Supports(ExportKind kind) const {
    return kind == ExportKind::Raw || kind == ExportKind::Text || kind == ExportKind::SQL ||
           kind == ExportKind::Database;
}

ExportKind FDBFileStringDB::DefaultKind() const { return ExportKind::Text; }

bool FDBFileStringDB::WriteText(const std::string& path) {
    OutputFile file(destination, path);
    // A null buffer is read as zero bytes, whatever length says.
    for (const StringTableRecord& record : ReadStringTable(data.get(), data ? length : 0)) {
        file.Put('"');
        file.Write(record.key);
        file.Write("\"=\"");
        file.Write(LineFeedsEscaped(record.value));
        file.Write("\"\n");
    }
    return file.Commit() || FailOutput(file.Path(), file.Reason());
}

bool FDBFileStringDB::WriteSQL(const std::string& path) {
    OutputFile file(destination, path, true);
    std::vector<StringTableRecord> records = ReadStringTable(data.get(), data ? length : 0);
    boost::filesystem::path name = boost::filesystem::path(path).filename();
    // The column keeps the entry's own extension: string_xx.db.sql gives string_xx.db.
    std::string column = EscapeSqlIdentifier(SqlTableName(path));

    file.Write("-- " + EscapeSqlComment(name.string()) + "\n\n");
    file.Write("BEGIN TRANSACTION;\n");
    file.Write("CREATE TABLE IF NOT EXISTS `strings` (`guid` TEXT PRIMARY KEY);\n");
    file.Write("ALTER TABLE `strings` ADD COLUMN `" + column + "` TEXT;\n\n");
    // Every key row exists before any text is set.
    for (const StringTableRecord& record : records)
        if (!record.value.empty())
            file.Write("INSERT OR IGNORE INTO `strings` (`guid`) VALUES ('" + SqlText(record.key) + "');\n");
    // With a repeated key the last non-empty value stays, since each UPDATE overwrites the one
    // before. An empty value gets neither row nor text, so the column stays NULL where another
    // table supplied the key.
    for (const StringTableRecord& record : records)
        if (!record.value.empty())
            file.Write("UPDATE `strings` SET `" + column + "`='" + SqlText(LineFeedsEscaped(record.value)) +
                       "' where `guid`='" + SqlText(record.key) + "';\n");
    file.Write("\nEND TRANSACTION;\n");
    return file.Commit() || FailOutput(file.Path(), file.Reason());
}

bool FDBFileStringDB::WriteDatabase(SqliteDatabase& database, const std::string& path) {
    if (!prepared_) prepared_ = StringsColumnTexts(ReadStringTable(data.get(), data ? length : 0));
    // The column name comes from the SQL output path, not from path itself, so that it matches the
    // one WriteSQL derives.
    database.MergeStrings(SqlTableName(OutputPath(path, ExportKind::SQL)), std::move(*prepared_));
    // Moving out of the optional leaves it engaged; without the reset a second call would merge
    // moved-from texts and HeldForDatabase would go on counting them.
    prepared_.reset();
    Status result = database.Failure();
    return result.Ok() ? true : Fail(result.Reason());
}

void FDBFileStringDB::PrepareDatabase(const std::string&) {
    prepared_.reset();
    // Too large to hold until the database's turn: prepared_ stays empty and WriteDatabase parses
    // then.
    if (length > kMostPrepared) return;
    // Whatever keeps the texts from being gathered, WriteDatabase meets it
    // again and tells it.
    try {
        prepared_ = StringsColumnTexts(ReadStringTable(data.get(), data ? length : 0));
        PreparedWhole();
    } catch (const std::exception&) {
        prepared_.reset();
    }
}

}  // namespace arkvane
