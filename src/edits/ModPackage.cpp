/*
 * Turns a package of entry changes into the bytes of an SQLite database and back. Writing builds
 * the whole database in memory, serialises it, and only then opens a pending file, which is
 * committed once all bytes are in it. Reading runs from the outside in: the file header, SQLite's
 * own integrity check, the tables, the archives, then each entry with its columns, rows or
 * strings, stopping at the first failure. Columns have to be read before rows, because the widths
 * of keys and fields are checked against them. Writer and reader share the words for kinds and
 * changes, so both must move together.
 */
#include "edits/ModPackage.h"

#include <sqlite3.h>
#include <zlib.h>

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/Compress.h"
#include "archive/DeflateCodec.h"
#include "archive/EntryName.h"
#include "edits/FileEdits.h"
#include "platform/Platform.h"
#include "platform/SafeFile.h"
#include "tables/StringTableRecords.h"

namespace arkvane {

namespace {

// Every table of the format; a reader needs them all.
const char kSchema[] =
    "CREATE TABLE package (format INTEGER NOT NULL, tool TEXT NOT NULL);"
    "CREATE TABLE archives (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE entries (id INTEGER PRIMARY KEY, archive INTEGER NOT NULL REFERENCES archives(id),"
    " name TEXT NOT NULL, kind TEXT NOT NULL, change TEXT NOT NULL, old_size INTEGER, old_crc INTEGER,"
    " new_size INTEGER, new_content BLOB, new_type INTEGER, new_pixel_format INTEGER, new_width INTEGER,"
    " new_height INTEGER, new_mips INTEGER, row_size INTEGER, key_column INTEGER, sample_size INTEGER, old_sample BLOB);"
    "CREATE TABLE columns (entry INTEGER NOT NULL REFERENCES entries(id), ordinal INTEGER NOT NULL,"
    " name TEXT NOT NULL, field_offset INTEGER NOT NULL, width INTEGER NOT NULL, type INTEGER NOT NULL,"
    " PRIMARY KEY (entry, ordinal));"
    "CREATE TABLE rows (id INTEGER PRIMARY KEY, entry INTEGER NOT NULL REFERENCES entries(id),"
    " change TEXT NOT NULL, row_key TEXT NOT NULL, key_bytes BLOB NOT NULL, bytes BLOB);"
    "CREATE TABLE fields (row INTEGER NOT NULL REFERENCES rows(id), column_ordinal INTEGER NOT NULL,"
    " old_bytes BLOB NOT NULL, new_bytes BLOB NOT NULL, old_text TEXT NOT NULL, new_text TEXT NOT NULL);"
    "CREATE TABLE strings (id INTEGER PRIMARY KEY, entry INTEGER NOT NULL REFERENCES entries(id),"
    " change TEXT NOT NULL, string_key TEXT NOT NULL, old_text TEXT NOT NULL, new_text TEXT NOT NULL);";

// Indexed by PackageEntry::Kind in both directions: KindWord casts a kind to an index, and the
// reader casts the index back to a kind. The order must stay that of the enum.
const char* const kKindWords[] = {"table", "strings", "whole"};

// The last type code a table column may have.
constexpr int64_t kLastType = int64_t(ColumnType::Unknown);
// A string table's key area holds the key and its NUL.
constexpr size_t kLongestStringKey = kStringKeySize - 1;

// sqlite3_close refuses to close a connection that still has statements, so every Query on it must
// be destroyed first. Declaring the Connection before its queries sees to that.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// The message is that of the latest call on db, so this has to be called before anything else uses
// the connection.
Status SqliteFailure(sqlite3* db) { return Status::Failure(sqlite3_errmsg(db)); }

// One prepared statement, its values bound by position from 1.
class Query {
public:
    // A statement that fails to prepare leaves statement_ empty. Ready must be asked before values
    // are bound or the statement is stepped.
    Query(sqlite3* db, const char* sql) : db_(db) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) statement_.reset(statement);
    }
    bool Ready() const { return statement_ != nullptr; }
    // The position goes up before each bind, so chained calls fill the placeholders from left to
    // right. The order of the calls must be the order of the question marks in the SQL.
    Query& Int(int64_t value) {
        sqlite3_bind_int64(statement_.get(), ++bound_, value);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy at once, so a temporary string may be bound.
    Query& Text(const std::string& text) {
        sqlite3_bind_text64(statement_.get(), ++bound_, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return *this;
    }
    // Never NULL: an empty value is a blob of no bytes.
    Query& Blob(const void* bytes, size_t size) {
        // SQLite binds NULL for a null pointer whatever the size, and an empty container may give
        // just that pointer. The NOT NULL columns would then refuse the row, so an empty value
        // points at this byte instead.
        static const char none = 0;
        sqlite3_bind_blob64(statement_.get(), ++bound_, size ? bytes : &none, size, SQLITE_TRANSIENT);
        return *this;
    }
    Query& Blob(const std::string& bytes) { return Blob(bytes.data(), bytes.size()); }
    Query& Null() {
        sqlite3_bind_null(statement_.get(), ++bound_);
        return *this;
    }
    // Runs a statement without results and makes it ready for the next values.
    bool Run() {
        // The code is kept before Reset. A statement that yields a row counts as failed here,
        // since only SQLITE_DONE passes.
        const int code = sqlite3_step(statement_.get());
        Reset();
        return code == SQLITE_DONE;
    }
    // Resetting a statement does not clear its values, so they are cleared as well. With bound_
    // back at 0 the next value goes to position 1 again; otherwise it would land past the last
    // placeholder.
    void Reset() {
        sqlite3_reset(statement_.get());
        sqlite3_clear_bindings(statement_.get());
        bound_ = 0;
    }
    // The next result row; false at the end and on failure (Failed tells).
    bool Next() {
        // The end of the results and an error both return false. A loop over Next must therefore
        // be followed by a look at Failed, or an error would pass for a short result.
        const int code = sqlite3_step(statement_.get());
        failed_ = code != SQLITE_ROW && code != SQLITE_DONE;
        return code == SQLITE_ROW;
    }
    bool Failed() const { return failed_; }
    int Type(int column) const { return sqlite3_column_type(statement_.get(), column); }
    int64_t IntAt(int column) const { return sqlite3_column_int64(statement_.get(), column); }
    std::string TextAt(int column) const {
        // The text is fetched before its length, since sqlite3_column_bytes counts the bytes of
        // the form fetched. Taking the length also keeps a NUL inside the text, which the check of
        // strings looks for.
        const unsigned char* text = sqlite3_column_text(statement_.get(), column);
        return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(statement_.get(), column)))
                    : std::string();
    }
    std::string BlobAt(int column) const {
        // SQLite gives a null pointer for a blob of no bytes as well as for NULL. Both become an
        // empty string, so callers that must tell them apart ask Type.
        const void* bytes = sqlite3_column_blob(statement_.get(), column);
        return bytes ? std::string(static_cast<const char*>(bytes), size_t(sqlite3_column_bytes(statement_.get(), column)))
                     : std::string();
    }
    sqlite3* Db() const { return db_; }

private:
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    int bound_ = 0;
    bool failed_ = false;
};

const char* KindWord(PackageEntry::Kind kind) { return kKindWords[int(kind)]; }

// Writes the entry's own row first, then its columns, rows with their fields, and strings, which
// refer to it by id. Each branch below binds as many values as its counterpart, NULL where the
// entry has none: 4 + 2 + 7 + 2 + 2 make the 17 placeholders of the INSERT. A branch that bound
// one fewer would shift all values after it.
Status WriteEntry(sqlite3* db, const PackageEntry& entry, int64_t archive, Query& entries, Query& columns,
                  Query& rows, Query& fields, Query& strings) {
    entries.Int(archive).Text(entry.name).Text(KindWord(entry.kind)).Text(PackageChangeWord(entry.change));
    // An added entry has no old content to compare with, so its size and checksum stay NULL, and
    // the reader does not ask for them.
    if (entry.change == PackageChange::Added) entries.Null().Null();
    else entries.Int(entry.oldSize).Int(entry.oldCrc);
    // A removed entry is whole too but has no new content, so it takes the branch of NULLs.
    const bool whole = entry.kind == PackageEntry::Kind::Whole && entry.change != PackageChange::Removed;
    if (whole) {
        std::vector<uint8_t> packed;
        Status compressed = CompressZlib(entry.content.data(), entry.content.size(), packed);
        if (!compressed) return compressed;
        // The unpacked size is stored beside the packed bytes because the reader sizes its buffer
        // from it before inflating.
        entries.Int(int64_t(entry.content.size())).Blob(packed.data(), packed.size());
        const PackageHeader& header = entry.header;
        entries.Int(header.type).Int(header.pixelFormat).Int(header.width).Int(header.height).Int(header.mipCount);
    } else {
        entries.Null().Null().Null().Null().Null().Null().Null();
    }
    if (entry.kind == PackageEntry::Kind::Table) {
        entries.Int(entry.rowSize);
        // A NULL key column is how the package records that rows are known by their number. The
        // reader sets byRowNumber from it, so a column number must not be written in that case.
        if (entry.byRowNumber) entries.Null();
        else entries.Int(entry.keyColumn);
    } else {
        entries.Null().Null();
    }
    if (entry.kind == PackageEntry::Kind::Table && !entry.oldSample.empty()) {
        std::vector<uint8_t> packed;
        Status compressed = CompressZlib(entry.oldSample.data(), entry.oldSample.size(), packed);
        if (!compressed) return compressed;
        entries.Int(int64_t(entry.oldSample.size())).Blob(packed.data(), packed.size());
    } else {
        entries.Null().Null();
    }
    if (!entries.Run()) return SqliteFailure(db);
    // Taken before any column is inserted, as the next insert on this connection replaces the
    // value.
    const int64_t id = sqlite3_last_insert_rowid(db);
    for (size_t c = 0; c < entry.columns.size(); ++c) {
        const PackageColumn& column = entry.columns[c];
        // The ordinal is the column's place in the vector. Fields and key_column refer to columns
        // by this number.
        columns.Int(id).Int(int64_t(c)).Text(column.name).Int(column.offset).Int(column.width).Int(int64_t(column.type));
        if (!columns.Run()) return SqliteFailure(db);
    }
    for (const PackageRow& row : entry.rows) {
        // A changed row carries only the fields that differ and a NULL for its bytes; an added or
        // removed row carries all its bytes.
        rows.Int(id).Text(PackageChangeWord(row.change)).Text(row.key).Blob(row.keyBytes);
        if (row.change == PackageChange::Changed) rows.Null();
        else rows.Blob(row.bytes);
        if (!rows.Run()) return SqliteFailure(db);
        // The fields refer to this id, and the first of them inserted would replace it.
        const int64_t rowId = sqlite3_last_insert_rowid(db);
        for (const PackageField& field : row.fields) {
            fields.Int(rowId).Int(field.column).Blob(field.oldBytes).Blob(field.newBytes).Text(field.oldText).Text(
                field.newText);
            if (!fields.Run()) return SqliteFailure(db);
        }
    }
    for (const PackageString& string : entry.strings) {
        strings.Int(id).Text(PackageChangeWord(string.change)).Text(string.key).Text(string.oldText).Text(string.newText);
        if (!strings.Run()) return SqliteFailure(db);
    }
    return Status();
}

// The package as the bytes of an SQLite database, built in memory.
Status PackageImage(const ModPackage& package, std::string& image) {
    sqlite3* opened = nullptr;
    const int code = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes the handle before the code is looked at, because SQLite may hand one over even when
    // opening fails, and that one must be closed too.
    Connection db(opened);
    // Without a handle there is no connection to ask for a message, so it comes from the code
    // alone.
    if (code != SQLITE_OK) return Status::Failure(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(code));
    // Small pages: a package of a few changes stays a few KiB.
    if (sqlite3_exec(db.get(), "PRAGMA page_size = 512", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return SqliteFailure(db.get());
    // The statements can be prepared only once the schema has made their tables. Declared after
    // db, they are finalised before it is closed.
    Query head(db.get(), "INSERT INTO package VALUES (?, ?)");
    Query archives(db.get(), "INSERT INTO archives (name) VALUES (?)");
    Query findArchive(db.get(), "SELECT id FROM archives WHERE name = ?");
    Query entries(db.get(), "INSERT INTO entries (archive, name, kind, change, old_size, old_crc, new_size,"
                            " new_content, new_type, new_pixel_format, new_width, new_height, new_mips, row_size,"
                            " key_column, sample_size, old_sample) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Query columns(db.get(), "INSERT INTO columns VALUES (?, ?, ?, ?, ?, ?)");
    Query rows(db.get(), "INSERT INTO rows (entry, change, row_key, key_bytes, bytes) VALUES (?, ?, ?, ?, ?)");
    Query fields(db.get(), "INSERT INTO fields VALUES (?, ?, ?, ?, ?, ?)");
    Query strings(db.get(), "INSERT INTO strings (entry, change, string_key, old_text, new_text) VALUES (?, ?, ?, ?, ?)");
    for (const Query* query : {&head, &archives, &findArchive, &entries, &columns, &rows, &fields, &strings})
        if (!query->Ready()) return SqliteFailure(db.get());
    if (!head.Int(package.format).Text(package.tool).Run()) return SqliteFailure(db.get());
    for (const PackageEntry& entry : package.entries) {
        // An archive is added when the first entry names it, so ids run from 1 in order of first
        // use: entries of archives a, b and a get 1, 2 and 1. The reader insists on ids without
        // gaps.
        findArchive.Text(entry.archive);
        int64_t archive = 0;
        const bool known = findArchive.Next();
        if (known) archive = findArchive.IntAt(0);
        // The id has been read by now, since the result row is gone after a reset. The reset
        // readies the statement for the next entry's archive name.
        findArchive.Reset();
        if (!known) {
            if (!archives.Text(entry.archive).Run()) return SqliteFailure(db.get());
            archive = sqlite3_last_insert_rowid(db.get());
        }
        Status written = WriteEntry(db.get(), entry, archive, entries, columns, rows, fields, strings);
        if (!written) return written;
    }
    // Ends the transaction that was begun before the schema, so that what is serialised below is a
    // committed database.
    if (sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return SqliteFailure(db.get());
    sqlite3_int64 size = 0;
    // Without flags SQLite returns a buffer of its own making, which the caller owns. It is copied
    // into image and must go back through sqlite3_free.
    unsigned char* bytes = sqlite3_serialize(db.get(), "main", &size, 0);
    if (!bytes) return Status::Failure("the package could not be laid out in memory");
    image.assign(reinterpret_cast<const char*>(bytes), size_t(size));
    sqlite3_free(bytes);
    return Status();
}

// Deflate makes at most this many bytes of one: a size claimed beyond that
// is refused before anything is allocated for it.
constexpr uint64_t kMostInflation = 1032;

// The zlib stream inflated to exactly size bytes.
Status Inflated(const std::string& packed, int64_t size, std::vector<uint8_t>& out) {
    // Ten packed bytes may claim at most 1032 * 10 + 64 = 10384 bytes; a claim of 10385 is refused
    // here. A negative size would turn into a huge unsigned one and be refused as well.
    if (uint64_t(size) > kMostInflation * packed.size() + 64)
        return Status::Failure("claims " + std::to_string(size) + " bytes of " + std::to_string(packed.size()) +
                               " compressed");
    out.resize(size_t(size));
    return InflateZlibExact(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), out.data(), out.size());
}

// The reader's checks, each failure with its reason.
class Checked {
public:
    // Borrows the connection, which must stay open for as long as the reader is used.
    explicit Checked(sqlite3* db) : db_(db) {}

    Status Read(ModPackage& package);

private:
    // Columns, Rows and Strings return their bare reason. Entries puts the entry's name before it
    // and passes it through here once, which gives: damaged: entry "x": row 5: not a row number.
    Status Damaged(const std::string& what) { return Status::Failure("damaged: " + what); }
    Status Entries(ModPackage& package, std::vector<std::string>& archives);
    Status Columns(PackageEntry& entry, int64_t id);
    Status Rows(PackageEntry& entry, int64_t id);
    Status Strings(PackageEntry& entry, int64_t id);

    sqlite3* db_;
};

// Compares with the very words the writer uses. An unknown word returns false and leaves change as
// it was.
bool ChangeOf(const std::string& word, PackageChange& change) {
    for (PackageChange candidate : {PackageChange::Changed, PackageChange::Added, PackageChange::Removed})
        if (word == PackageChangeWord(candidate)) {
            change = candidate;
            return true;
        }
    return false;
}

// An SQLite column may hold a value of another type than the declared one, so the stored type is
// asked first. NULL, for one, reads as 0 through IntAt and would pass the range alone.
bool IsUnsigned32(const Query& query, int column) {
    return query.Type(column) == SQLITE_INTEGER && query.IntAt(column) >= 0 && query.IntAt(column) <= int64_t(UINT32_MAX);
}

Status Checked::Read(ModPackage& package) {
    Query tables(db_, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN"
                      " ('package', 'archives', 'entries', 'columns', 'rows', 'fields', 'strings')");
    if (!tables.Ready() || !tables.Next()) return Damaged(sqlite3_errmsg(db_));
    // Table names are unique in a database, so a count of 7 means that each of the seven is there.
    // Further tables do not matter.
    if (tables.IntAt(0) != 7) return Status::Failure("not a package: an SQLite database without a package's tables");
    Query head(db_, "SELECT format, tool FROM package");
    // Next returns false for an empty table and for an error alike; Failed chooses the message.
    if (!head.Ready() || !head.Next()) return Damaged(head.Failed() ? sqlite3_errmsg(db_) : "no format version");
    if (head.Type(0) != SQLITE_INTEGER || head.Type(1) != SQLITE_TEXT || head.IntAt(0) < 1)
        return Damaged("the format version is not a number from 1");
    package.format = head.IntAt(0);
    package.tool = head.TextAt(1);
    // Looked at before archives and entries are read, so that a newer format's contents are not
    // judged by this format's rules and called damaged.
    if (package.format > kPackageFormat)
        return Status::Failure("of format version " + std::to_string(package.format) +
                               ", newer than this build reads (" + std::to_string(kPackageFormat) +
                               "): a newer arkvane reads it");
    // The table must hold exactly one row, so a second one found here is a failure, and so is an
    // error while looking for it.
    if (head.Next() || head.Failed()) return Damaged("more than one format version");
    std::vector<std::string> archives;
    Query names(db_, "SELECT id, name FROM archives ORDER BY id");
    while (names.Ready() && names.Next()) {
        const std::string name = names.TextAt(1);
        // The ids must run 1, 2, 3 without a gap, because an entry's archive number n is looked up
        // as archives[n - 1]. The name must be a single file name: a slash or backslash would make
        // it a path into another folder.
        if (names.Type(0) != SQLITE_INTEGER || names.IntAt(0) != int64_t(archives.size()) + 1 ||
            names.Type(1) != SQLITE_TEXT || !IsSafeEntryName(name) || name.find_first_of("/\\") != std::string::npos)
            return Damaged("an archive's name is not a file name: \"" + name + "\"");
        archives.push_back(name);
    }
    if (!names.Ready() || names.Failed()) return Damaged(sqlite3_errmsg(db_));
    Status read = Entries(package, archives);
    if (!read) return read;
    // A package without entries is well formed but of no use, so its reason does not call it
    // damaged.
    if (package.entries.empty()) return Status::Failure("empty: the package holds no change");
    return Status();
}

Status Checked::Entries(ModPackage& package, std::vector<std::string>& archives) {
    // The numbers passed to Type, IntAt and the others below are places in this list, counted from
    // 0, not in the table: 5 is old_size, 9 row_size, 13 to 17 the header fields. New columns
    // belong at the end, or all these numbers shift.
    Query entries(db_, "SELECT id, archive, name, kind, change, old_size, old_crc, new_size, new_content, row_size,"
                       " key_column, sample_size, old_sample, new_type, new_pixel_format, new_width, new_height, new_mips"
                       " FROM entries ORDER BY id");
    if (!entries.Ready()) return Damaged(sqlite3_errmsg(db_));
    while (entries.Next()) {
        PackageEntry entry;
        const int64_t id = entries.IntAt(0);
        entry.name = entries.TextAt(2);
        const std::string quoted = "entry \"" + entry.name + "\"";
        const int64_t archive = entries.IntAt(1);
        // The range is checked before the number is used as an index.
        if (entries.Type(1) != SQLITE_INTEGER || archive < 1 || archive > int64_t(archives.size()))
            return Damaged(quoted + " names no archive of the package");
        entry.archive = archives[size_t(archive - 1)];
        // The name may be acceptable and still not be stored as text. UnsafeNameReason then has no
        // reason to give, and the message says so.
        if (entries.Type(2) != SQLITE_TEXT || !IsSafeEntryName(entry.name))
            return Damaged(quoted + ": not a name extraction writes: " +
                           (UnsafeNameReason(entry.name) ? UnsafeNameReason(entry.name) : "not text"));
        const std::string kind = entries.TextAt(3);
        bool known = false;
        for (int k = 0; k < 3; ++k)
            if (kind == kKindWords[k]) {
                entry.kind = PackageEntry::Kind(k);
                known = true;
            }
        if (!known || !ChangeOf(entries.TextAt(4), entry.change))
            return Damaged(quoted + ": unknown kind or change");
        // Tables and string tables exist in a package only as changes to an entry that stays; a
        // whole new or removed entry is of kind whole.
        if (entry.kind != PackageEntry::Kind::Whole && entry.change != PackageChange::Changed)
            return Damaged(quoted + ": only a whole entry is added or removed");
        if (entry.change != PackageChange::Added) {
            if (!IsUnsigned32(entries, 5) || !IsUnsigned32(entries, 6)) return Damaged(quoted + ": no old size or checksum");
            entry.oldSize = uint32_t(entries.IntAt(5));
            entry.oldCrc = uint32_t(entries.IntAt(6));
        }
        // The same condition under which WriteEntry stores content and header fields.
        if (entry.kind == PackageEntry::Kind::Whole && entry.change != PackageChange::Removed) {
            if (!IsUnsigned32(entries, 7) || entries.Type(8) != SQLITE_BLOB) return Damaged(quoted + ": no new content");
            Status inflated = Inflated(entries.BlobAt(8), entries.IntAt(7), entry.content);
            if (!inflated) return Damaged(quoted + ": its new content: " + inflated.Reason());
            for (int column = 13; column < 18; ++column)
                if (!IsUnsigned32(entries, column)) return Damaged(quoted + ": its new header fields");
            // The mip count is kept in 8 bits. Without this check 300 would be cut down to 44 by
            // the cast below.
            if (entries.IntAt(17) > UINT8_MAX) return Damaged(quoted + ": its new header fields");
            entry.header = {uint32_t(entries.IntAt(13)), uint32_t(entries.IntAt(14)), uint32_t(entries.IntAt(15)),
                            uint32_t(entries.IntAt(16)), uint8_t(entries.IntAt(17))};
        }
        if (entry.kind == PackageEntry::Kind::Table) {
            // Read before the columns and rows, since both are measured against it. No column fits
            // into a row of 0 bytes.
            if (!IsUnsigned32(entries, 9) || entries.IntAt(9) == 0) return Damaged(quoted + ": no row size");
            entry.rowSize = uint32_t(entries.IntAt(9));
            entry.byRowNumber = entries.Type(10) == SQLITE_NULL;
            if (!entry.byRowNumber && !IsUnsigned32(entries, 10)) return Damaged(quoted + ": the key's column");
            entry.keyColumn = entry.byRowNumber ? 0 : uint32_t(entries.IntAt(10));
            // The sample is optional: with a NULL size, oldSample stays empty and nothing more is
            // checked.
            if (entries.Type(11) != SQLITE_NULL) {
                if (!IsUnsigned32(entries, 11) || entries.Type(12) != SQLITE_BLOB)
                    return Damaged(quoted + ": its sample of old rows");
                Status inflated = Inflated(entries.BlobAt(12), entries.IntAt(11), entry.oldSample);
                const TableView sample(entry.oldSample.data(), entry.oldSample.size());
                // The sample is read as a table in its own right. Its row size must be the
                // entry's, and the rows it counts must all be available in it.
                if (!inflated || sample.rowSize != entry.rowSize || sample.rowsAvailable != sample.rowCount)
                    return Damaged(quoted + ": its sample of old rows is no table of its row size");
            }
            // Rows looks up the widths of the key and the fields in entry.columns, so it can run
            // only after Columns has succeeded.
            Status read = Columns(entry, id);
            if (read) read = Rows(entry, id);
            if (!read) return Damaged(quoted + ": " + read.Reason());
            // Known only once the columns are read. Until here Rows guards itself against a key
            // column out of range.
            if (!entry.byRowNumber && entry.keyColumn >= entry.columns.size())
                return Damaged(quoted + ": the key's column is none of its columns");
        } else if (entry.kind == PackageEntry::Kind::Strings) {
            Status read = Strings(entry, id);
            if (!read) return Damaged(quoted + ": " + read.Reason());
        }
        package.entries.push_back(std::move(entry));
    }
    return entries.Failed() ? Damaged(sqlite3_errmsg(db_)) : Status();
}

Status Checked::Columns(PackageEntry& entry, int64_t id) {
    Query columns(db_, "SELECT ordinal, name, field_offset, width, type FROM columns WHERE entry = ? ORDER BY ordinal");
    if (!columns.Ready()) return Status::Failure(sqlite3_errmsg(db_));
    columns.Int(id);
    while (columns.Next()) {
        PackageColumn column;
        column.name = columns.TextAt(1);
        // Each ordinal must equal the number of columns read so far, so that a column's ordinal is
        // also its index in entry.columns.
        if (columns.Type(0) != SQLITE_INTEGER || columns.IntAt(0) != int64_t(entry.columns.size()) ||
            columns.Type(1) != SQLITE_TEXT || !IsUnsigned32(columns, 2) || !IsUnsigned32(columns, 3) ||
            columns.Type(4) != SQLITE_INTEGER || columns.IntAt(4) < 0 || columns.IntAt(4) > kLastType)
            return Status::Failure("a column that is not numbered, named, placed and typed");
        column.offset = uint32_t(columns.IntAt(2));
        column.width = uint32_t(columns.IntAt(3));
        column.type = ColumnType(columns.IntAt(4));
        // In a row of 16 bytes a column of width 4 may start at 12, ending at 16, but not at 13.
        // The sum is made in 64 bits, so an offset near UINT32_MAX cannot wrap round to a small
        // number.
        if (column.width == 0 || uint64_t(column.offset) + column.width > entry.rowSize)
            return Status::Failure("column \"" + ShownName(column) + "\" lies outside the row");
        entry.columns.push_back(std::move(column));
    }
    return columns.Failed() ? Status::Failure(sqlite3_errmsg(db_)) : Status();
}

// Runs through the entry's rows and, for each, through its fields with a second statement that is
// used again from row to row.
Status Checked::Rows(PackageEntry& entry, int64_t id) {
    Query rows(db_, "SELECT id, change, row_key, key_bytes, bytes FROM rows WHERE entry = ? ORDER BY id");
    Query fields(db_, "SELECT column_ordinal, old_bytes, new_bytes, old_text, new_text FROM fields WHERE row = ?"
                      " ORDER BY rowid");
    if (!rows.Ready() || !fields.Ready()) return Status::Failure(sqlite3_errmsg(db_));
    // A key column out of range counts as width 0 rather than being looked up past the end of the
    // columns; Entries refuses it afterwards. Rows known by number have no key bytes, so 0 is
    // their true width.
    const uint32_t keyWidth = entry.byRowNumber || entry.keyColumn >= entry.columns.size()
                                  ? 0 : entry.columns[entry.keyColumn].width;
    rows.Int(id);
    while (rows.Next()) {
        PackageRow row;
        row.key = rows.TextAt(2);
        row.keyBytes = rows.BlobAt(3);
        const std::string quoted = "row " + row.key;
        if (!ChangeOf(rows.TextAt(1), row.change) || rows.Type(2) != SQLITE_TEXT || rows.Type(3) != SQLITE_BLOB)
            return Status::Failure(quoted + ": unknown change, or no key");
        if (row.keyBytes.size() != keyWidth) return Status::Failure(quoted + ": its key is not its column's width");
        // Digits and length are checked before std::stoull, which would otherwise throw: ten
        // digits always fit 64 bits. The value still has to be looked at, since 4294967296 has ten
        // digits but is above UINT32_MAX. Numbers start at 1, so 0 is refused.
        if (entry.byRowNumber && (row.key.empty() || row.key.find_first_not_of("0123456789") != std::string::npos ||
                                  row.key.size() > 10 || std::stoull(row.key) == 0 || std::stoull(row.key) > UINT32_MAX))
            return Status::Failure(quoted + ": not a row number");
        // Added and removed rows are given whole, and must be exactly one row long.
        if (row.change != PackageChange::Changed) {
            row.bytes = rows.BlobAt(4);
            if (rows.Type(4) != SQLITE_BLOB || row.bytes.size() != entry.rowSize)
                return Status::Failure(quoted + ": the row is not of the table's row size");
        }
        fields.Int(rows.IntAt(0));
        while (fields.Next()) {
            PackageField field;
            const int64_t column = fields.IntAt(0);
            // Only a changed row may have fields; one found under an added or removed row is
            // refused. The column number is checked here before it is used to look up the width
            // below.
            if (row.change != PackageChange::Changed || fields.Type(0) != SQLITE_INTEGER || column < 0 ||
                column >= int64_t(entry.columns.size()) || fields.Type(1) != SQLITE_BLOB ||
                fields.Type(2) != SQLITE_BLOB || fields.Type(3) != SQLITE_TEXT || fields.Type(4) != SQLITE_TEXT)
                return Status::Failure(quoted + ": a field of no column, or without its values");
            field.column = uint32_t(column);
            field.oldBytes = fields.BlobAt(1);
            field.newBytes = fields.BlobAt(2);
            field.oldText = fields.TextAt(3);
            field.newText = fields.TextAt(4);
            const uint32_t width = entry.columns[field.column].width;
            // Old and new bytes both fill the column exactly, so a field can stand in for its
            // column's bytes without changing the row's length.
            if (field.oldBytes.size() != width || field.newBytes.size() != width)
                return Status::Failure(quoted + ": a field's bytes are not its column's width");
            row.fields.push_back(std::move(field));
        }
        if (fields.Failed()) return Status::Failure(sqlite3_errmsg(db_));
        // A changed row has no bytes of its own, so without fields it would say nothing.
        if (row.change == PackageChange::Changed && row.fields.empty())
            return Status::Failure(quoted + ": changed, but no field of it");
        // Makes the statement ready for the next row's id, which must be bound at position 1
        // again.
        fields.Reset();
        entry.rows.push_back(std::move(row));
    }
    return rows.Failed() ? Status::Failure(sqlite3_errmsg(db_)) : Status();
}

// Reads the strings in the order of their ids, which is the order in which the writer inserted
// them.
Status Checked::Strings(PackageEntry& entry, int64_t id) {
    Query strings(db_, "SELECT change, string_key, old_text, new_text FROM strings WHERE entry = ? ORDER BY id");
    if (!strings.Ready()) return Status::Failure(sqlite3_errmsg(db_));
    strings.Int(id);
    while (strings.Next()) {
        PackageString string;
        string.key = strings.TextAt(1);
        string.oldText = strings.TextAt(2);
        string.newText = strings.TextAt(3);
        if (!ChangeOf(strings.TextAt(0), string.change) || strings.Type(1) != SQLITE_TEXT ||
            strings.Type(2) != SQLITE_TEXT || strings.Type(3) != SQLITE_TEXT)
            return Status::Failure("a string without its change, key or texts");
        // A string table's key area and values end at a NUL.
        const auto hasNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
        // The longest key allowed leaves one byte of the key area for its NUL. Texts may be empty,
        // but a key may not.
        if (string.key.empty() || string.key.size() > kLongestStringKey || hasNul(string.key) ||
            hasNul(string.oldText) || hasNul(string.newText))
            return Status::Failure("string \"" + string.key + "\": a key or text a string table cannot hold");
        entry.strings.push_back(std::move(string));
    }
    return strings.Failed() ? Status::Failure(sqlite3_errmsg(db_)) : Status();
}

// SQLite's header: its magic, the page size and the pages it says it has.
constexpr size_t kSqliteHeader = 100;
const char kSqliteMagic[] = "SQLite format 3";

// SQLite stores the numbers of its header with the highest byte first: 0x10 0x00 gives 4096. A
// count above 4 would push the first bytes out of the value.
uint32_t BigEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

// These words are stored in the package and compared by the reader, so changing one makes existing
// packages unreadable.
const char* PackageChangeWord(PackageChange change) {
    switch (change) {
        case PackageChange::Changed: return "changed";
        case PackageChange::Added: return "added";
        case PackageChange::Removed: return "removed";
    }
    return "";
}

std::string ShownName(const PackageColumn& column) {
    // A column without a name is shown by its offset: at offset 12 it is unk12. The offset is
    // written as a signed number, so one above INT32_MAX shows as negative.
    return column.name.empty() ? "unk" + std::to_string(int32_t(column.offset)) : column.name;
}

uint32_t ContentCrc(const uint8_t* content, size_t length) {
    // Called with a null pointer, zlib's crc32 returns the value a checksum starts from.
    uLong crc = crc32(0, nullptr, 0);
    // zlib takes at most 4 GiB at once; an entry is never larger.
    return uint32_t(crc32(crc, content, uInt(length)));
}

// The image is finished before a file is created, so a package that cannot be built leaves nothing
// on disk.
Status WritePackage(const std::string& path, const ModPackage& package) {
    std::string image;
    Status built = PackageImage(package, image);
    if (!built) return built;
    const boost::filesystem::path native(platform::NativePath(path));
    platform::PendingFile file;
    Status created = file.Create(native.parent_path().string(), native.filename().string(), false, true);
    if (!created) return created;
    // A write that falls short gives up the pending file instead of committing it.
    if (std::fwrite(image.data(), 1, image.size(), file.Stream()) != image.size()) {
        file.Discard();
        return Status::Failure(std::strerror(errno));
    }
    return file.Commit();
}

// Checks the header by hand first, which gives plain reasons for a wrong or shortened file, and
// only then lets SQLite look at the bytes. The package is to be used only on success: after a
// failure it may hold the entries read before it.
Status ReadPackage(const std::vector<uint8_t>& bytes, ModPackage& package) {
    package = ModPackage();
    if (bytes.empty()) return Status::Failure("empty: the file has no byte");
    // sizeof counts the closing NUL of the magic, which is part of SQLite's header, so 16 bytes
    // are compared.
    if (bytes.size() < kSqliteHeader || std::memcmp(bytes.data(), kSqliteMagic, sizeof kSqliteMagic) != 0)
        return Status::Failure("not a package: not an SQLite database");
    uint32_t pageSize = BigEndian(bytes.data() + 16, 2);
    // The field has two bytes, too few for 65536, so SQLite writes that page size as 1.
    if (pageSize == 1) pageSize = 65536;
    const uint64_t pages = BigEndian(bytes.data() + 28, 4);
    // A power of two has a single bit set, so taking away 1 leaves no bit in common: 4096 & 4095
    // is 0, while 4097 & 4096 is not.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return Status::Failure("damaged: the page size is none");
    // Eight pages of 512 bytes need 4096 bytes; a file of 4000 is told as cut short. Extra bytes
    // at the end are not refused here.
    if (pages * pageSize > bytes.size())
        return Status::Failure("cut short: " + std::to_string(bytes.size()) + " bytes of " +
                               std::to_string(pages * pageSize));
    sqlite3* opened = nullptr;
    const int code = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE, nullptr);
    Connection db(opened);
    if (code != SQLITE_OK) return Status::Failure(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(code));
    // A copy SQLite owns, read only: nothing is ever written to the file.
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (!image) return Status::Failure(sqlite3_errstr(SQLITE_NOMEM));
    std::memcpy(image, bytes.data(), bytes.size());
    // With FREEONCLOSE the buffer belongs to SQLite from here on, even if this call fails, so it
    // is not freed here. That is why it had to come from SQLite's own allocator.
    if (sqlite3_deserialize(db.get(), "main", image, sqlite3_int64(bytes.size()), sqlite3_int64(bytes.size()),
                            SQLITE_DESERIALIZE_READONLY | SQLITE_DESERIALIZE_FREEONCLOSE) != SQLITE_OK)
        return Status::Failure("damaged: " + std::string(sqlite3_errmsg(db.get())));
    // The argument 1 ends the check at the first problem, whose text becomes the reason. A sound
    // database answers with the single row "ok".
    Query check(db.get(), "PRAGMA integrity_check(1)");
    if (!check.Ready() || !check.Next()) return Status::Failure("damaged: " + std::string(sqlite3_errmsg(db.get())));
    if (check.TextAt(0) != "ok") return Status::Failure("damaged: " + check.TextAt(0));
    return Checked(db.get()).Read(package);
}

// A missing file is a failure here, not an absence of edits, since ReadWholeFile reports it as
// ENOENT.
Status ReadPackageFile(const std::string& path, ModPackage& package) {
    std::vector<uint8_t> bytes;
    Status read = ReadWholeFile(path, bytes);
    return read ? ReadPackage(bytes, package) : read;
}

}  // namespace arkvane
