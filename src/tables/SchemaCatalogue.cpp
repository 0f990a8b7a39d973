#include "tables/SchemaCatalogue.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

#include <boost/filesystem/operations.hpp>


#include "tables/LayoutInference.h"

namespace arkvane {

const char kTablesFile[] = "db_crc.csv";
const char kFieldsFile[] = "fields.csv";
const char kRowSizeMark[] = "row_size=";
const char kLockFile[] = ".arkvane-catalogue.lock";

namespace {

const char* const kWhiteSpace = " \t\n\v\f\r";

constexpr size_t kTableFieldCount = 2;
constexpr size_t kColumnFieldCount = 5;

std::string_view TrimWhiteSpace(std::string_view text) {
    size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) + 1 - first);
}

// Hexadecimal digits without prefix or sign, wrapping in 32 bits. White space
// around them is ignored and the digits end at the first other character.
uint32_t ReadHex(const std::string& field) {
    std::string_view digits = TrimWhiteSpace(field);
    uint32_t value = 0;
    for (char c : digits) {
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
        else break;
        value = value * 16 + digit;
    }
    return value;
}

// Decimal in the manner of atoi; a number beyond 32 bits is held at the limit.
int32_t ReadDecimal(const std::string& field) {
    long value = std::strtol(field.c_str(), nullptr, 10);
    return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

bool ByOffset(const TableColumn& a, const TableColumn& b) { return a.offset < b.offset; }

// Columns come sorted from the files and the inference, mostly: a stable
// sort would still merge them through a buffer of their copies.
void SortColumns(TableLayout& layout) {
    if (!std::is_sorted(layout.columns.begin(), layout.columns.end(), ByOffset))
        std::stable_sort(layout.columns.begin(), layout.columns.end(), ByOffset);
}

// False, errno telling why, for a file that is there but cannot be opened.
// A missing file reads as empty, and so does a folder in its place, which
// holds no layouts and which the write then tells of.
bool OpenForReading(std::ifstream& stream, const std::string& path) {
    boost::system::error_code error;
    if (boost::filesystem::is_directory(path, error)) return true;
    errno = 0;
    stream.open(path);
    return stream.is_open() || errno == ENOENT;
}

bool SameLayout(const TableLayout& a, const TableLayout& b) {
    auto same = [](const TableColumn& x, const TableColumn& y) {
        return x.name == y.name && x.type == y.type && x.offset == y.offset && x.size == y.size &&
               x.comment == y.comment;
    };
    return a.sizeKey == b.sizeKey &&
           std::equal(a.columns.begin(), a.columns.end(), b.columns.begin(), b.columns.end(), same);
}

}  // namespace

std::string SchemaCatalogue::PathOf(const char* fileName) const {
    return directory.empty() ? fileName : directory + "/" + fileName;
}

const std::vector<TableColumn>& SchemaCatalogue::Lookup(const FDBEntryInfo& info, const uint8_t* data) {
    if (const std::vector<TableColumn>* known = Known(info, data)) return *known;
    return Add(info, data, InferLayout(data, info.unpackedSize));
}

const std::vector<TableColumn>* SchemaCatalogue::Known(const FDBEntryInfo& info, const uint8_t* data) {
    const uint32_t rowSize = TableView(data, info.unpackedSize).rowSize;
    const size_t found = FindPosition(info.name ? info.name : "", rowSize, info.unpackedSize);
    return found != SIZE_MAX && tables[found].sizeKey == info.unpackedSize ? &tables[found].columns : nullptr;
}

const std::vector<TableColumn>& SchemaCatalogue::Add(const FDBEntryInfo& info, const uint8_t* data,
                                                     std::vector<TableColumn> inferred) {
    const std::string name = info.name ? info.name : "";
    const TableView table(data, info.unpackedSize);
    const size_t found = FindPosition(name, table.rowSize, info.unpackedSize);
    TableLayout fresh;
    fresh.name = name;
    fresh.sizeKey = info.unpackedSize;
    fresh.rowSize = table.rowSize;
    fresh.columns = std::move(inferred);
    fresh.changed = true;
    const std::vector<size_t>* positions = Positions(name);
    const size_t base = found != SIZE_MAX ? found : positions ? positions->front() : SIZE_MAX;
    if (base != SIZE_MAX) MergeKnownLayout(fresh, tables[base], table);
    if (found != SIZE_MAX) {
        NoteReplaced(tables[found], table.rowSize);
        tables.erase(tables.begin() + long(found));
        // Every later layout moved; only a table that changed size gets here.
        indexValid = false;
    }
    tables.push_back(std::move(fresh));
    if (indexValid) byName[name].push_back(tables.size() - 1);
    state = CatalogueState::Changed;
    // The layout just made, even when the files list the name twice and an
    // older one of that name is now ahead of it.
    return tables.back().columns;
}

const TableLayout* SchemaCatalogue::Find(const std::string& name, uint32_t rowSize, uint32_t entrySize) {
    const size_t found = FindPosition(name, rowSize, entrySize);
    return found == SIZE_MAX ? nullptr : &tables[found];
}

const TableLayout* SchemaCatalogue::FindAny(const std::string& name) {
    const std::vector<size_t>* positions = Positions(name);
    return positions ? &tables[positions->front()] : nullptr;
}

size_t SchemaCatalogue::PlaceOf(const TableLayout& layout) {
    if (layout.rowSize != 0) return FindPosition(layout.name, layout.rowSize, 0);
    const std::vector<size_t>* positions = Positions(layout.name);
    return positions ? positions->front() : SIZE_MAX;
}

void SchemaCatalogue::NoteReplaced(const TableLayout& replaced, uint32_t rowSize) {
    // A layout this run made had no place in the files before, or its own
    // note says what the files held there.
    if (!replaced.changed) replaced_.emplace(std::make_pair(replaced.name, rowSize), replaced);
}

void SchemaCatalogue::Keep(TableLayout layout) {
    layout.changed = true;
    const size_t found = PlaceOf(layout);
    if (found == SIZE_MAX) {
        tables.push_back(std::move(layout));
        indexValid = false;
    } else {
        NoteReplaced(tables[found], layout.rowSize);
        tables[found] = std::move(layout);
    }
    state = CatalogueState::Changed;
}

void SchemaCatalogue::KeepLayout(const FDBEntryInfo& info, const uint8_t* data,
                                 const std::vector<TableColumn>& columns) {
    TableLayout layout;
    layout.name = info.name ? info.name : "";
    layout.sizeKey = info.unpackedSize;
    // Kept for its own row size, beside the layouts of the others; a table
    // whose header gives none has no place among them.
    layout.rowSize = TableView(data, info.unpackedSize).rowSize;
    if (layout.rowSize == 0) return;
    layout.columns = columns;
    Keep(std::move(layout));
}

void SchemaCatalogue::Index() {
    if (indexValid) return;
    byName.clear();
    byName.reserve(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) byName[tables[i].name].push_back(i);
    indexValid = true;
}

const std::vector<size_t>* SchemaCatalogue::Positions(const std::string& name) {
    Index();
    auto found = byName.find(name);
    return found == byName.end() ? nullptr : &found->second;
}

size_t SchemaCatalogue::FindPosition(const std::string& name, uint32_t rowSize, uint32_t entrySize) {
    const std::vector<size_t>* positions = Positions(name);
    if (!positions) return SIZE_MAX;
    for (size_t position : *positions) {
        TableLayout& layout = tables[position];
        if (layout.rowSize != 0 && layout.rowSize != rowSize) continue;
        // Made for an entry of this size, it was made for this row size.
        if (layout.rowSize == 0 && entrySize != 0 && layout.sizeKey == entrySize) layout.rowSize = rowSize;
        return position;
    }
    return SIZE_MAX;
}

bool ReadRowSizeField(const std::string& field, uint32_t& rowSize) {
    if (field.compare(0, sizeof kRowSizeMark - 1, kRowSizeMark) != 0) return false;
    const std::string digits = field.substr(sizeof kRowSizeMark - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    rowSize = ReadHex(digits);
    return true;
}

void SchemaCatalogue::LoadCatalogue() {
    std::string failedPath;
    static_cast<void>(ReadFiles(failedPath));
}

Status SchemaCatalogue::ReadFiles(std::string& failedPath) {
    tables.clear();
    replaced_.clear();
    indexValid = false;
    state = CatalogueState::Loaded;
    std::vector<std::string> fields;
    std::string line;
    auto failure = [&](const char* file, int error) {
        failedPath = PathOf(file);
        return Status::Failure(std::strerror(error != 0 ? error : EIO));
    };

    std::ifstream tablesFile;
    if (!OpenForReading(tablesFile, PathOf(kTablesFile))) return failure(kTablesFile, errno);
    while (ReadCsvRecord(tablesFile, fields, line)) {
        // A line without a size (an empty line, say) names no layout.
        if (fields.size() < kTableFieldCount) continue;
        TableLayout layout;
        layout.name = fields[0];
        layout.sizeKey = ReadHex(fields[1]);
        if (fields.size() > kTableFieldCount) static_cast<void>(ReadRowSizeField(fields[kTableFieldCount], layout.rowSize));
        tables.push_back(std::move(layout));
    }
    if (tablesFile.bad()) return failure(kTablesFile, errno);
    Index();

    std::ifstream fieldsFile;
    if (!OpenForReading(fieldsFile, PathOf(kFieldsFile))) return failure(kFieldsFile, errno);
    // The lines of one table usually follow each other; the positions of a
    // name stay valid, since layouts are only appended.
    size_t last = SIZE_MAX;
    while (ReadCsvRecord(fieldsFile, fields, line)) {
        // A column without its type is no column.
        if (fields.size() < kColumnFieldCount) continue;
        // A table of several row sizes says which one a column belongs to.
        uint32_t rowSize = 0;
        if (fields.size() > kColumnFieldCount + 1) static_cast<void>(ReadRowSizeField(fields[kColumnFieldCount + 1], rowSize));
        if (last == SIZE_MAX || tables[last].name != fields[0] || tables[last].rowSize != rowSize) {
            // Without one, the first layout that says none, else the first.
            const std::vector<size_t>* positions = Positions(fields[0]);
            last = SIZE_MAX;
            for (size_t i = 0; positions && i < positions->size() && last == SIZE_MAX; ++i)
                if (tables[(*positions)[i]].rowSize == rowSize) last = (*positions)[i];
            if (positions && rowSize == 0 && last == SIZE_MAX) last = positions->front();
            if (last == SIZE_MAX) {
                TableLayout layout;
                layout.name = fields[0];
                layout.rowSize = rowSize;
                tables.push_back(std::move(layout));
                last = tables.size() - 1;
                byName[fields[0]].push_back(last);
            }
        }
        TableColumn column;
        column.name = std::string(TrimWhiteSpace(fields[1]));
        column.offset = ReadHex(fields[2]);
        column.size = ReadHex(fields[3]);
        column.type = ColumnType(ReadDecimal(fields[4]));
        if (fields.size() > kColumnFieldCount) column.comment = fields[5];
        tables[last].columns.push_back(std::move(column));
    }
    if (fieldsFile.bad()) return failure(kFieldsFile, errno);

    for (TableLayout& layout : tables) SortColumns(layout);
    return Status();
}

Status SchemaCatalogue::Rebase(bool& kept, std::string& failedPath) {
    kept = false;
    Index();
    std::vector<TableLayout> mine = std::move(tables);
    auto mineByName = std::move(byName);
    auto replaced = std::move(replaced_);
    // What cannot be read now must not be written over.
    Status read = ReadFiles(failedPath);
    if (!read) return read;
    replaced_ = std::move(replaced);
    // A layout made for an entry of its size has that entry's row size, which
    // the files do not say for a table of one layout.
    for (TableLayout& layout : tables) {
        auto same = layout.rowSize == 0 ? mineByName.find(layout.name) : mineByName.end();
        for (size_t i = 0; same != mineByName.end() && i < same->second.size() && layout.rowSize == 0; ++i)
            if (mine[same->second[i]].sizeKey == layout.sizeKey) layout.rowSize = mine[same->second[i]].rowSize;
    }
    // Freed before the files' layouts get an index of their own.
    decltype(mineByName)().swap(mineByName);
    tables.reserve(tables.size() + size_t(std::count_if(mine.begin(), mine.end(),
                                                         [](const TableLayout& layout) { return layout.changed; })));
    for (TableLayout& layout : mine) {
        if (!layout.changed) continue;
        const size_t now = PlaceOf(layout);
        if (now == SIZE_MAX) {
            tables.push_back(std::move(layout));
            if (indexValid) byName[tables.back().name].push_back(tables.size() - 1);
        } else {
            // Edited, or written by another run, since this run read it.
            auto read = replaced_.find(std::make_pair(layout.name, layout.rowSize));
            if (read == replaced_.end() || !SameLayout(tables[now], read->second)) continue;
            tables[now] = std::move(layout);
        }
        kept = true;
    }
    if (kept) state = CatalogueState::Changed;
    return Status();
}

const std::vector<TableLayout>& SchemaCatalogue::SortForSaving() {
    state = CatalogueState::Saved;
    indexValid = false;
    std::stable_sort(tables.begin(), tables.end(),
                     [](const TableLayout& a, const TableLayout& b) { return a.name < b.name; });
    for (TableLayout& layout : tables) SortColumns(layout);
    return tables;
}

void MergeLayout(TableLayout& fresh, const TableLayout& old) {
    for (const TableColumn& o : old.columns) {
        auto n = std::find_if(fresh.columns.begin(), fresh.columns.end(),
                              [&](const TableColumn& c) { return c.offset == o.offset; });
        if (n == fresh.columns.end()) continue;
        if (IsUnnamed(*n)) n->name = o.name;
        if (HasRealComment(*n) || !HasRealComment(o)) continue;
        n->comment = n->name == o.name ? o.comment : "?? " + o.comment;
    }
}

void KeepUsersColumns(TableLayout& fresh, const TableLayout& known) {
    std::vector<TableColumn> kept;
    for (const TableColumn& column : known.columns)
        if (!IsUnnamed(column) || HasRealComment(column)) kept.push_back(column);
    std::stable_sort(kept.begin(), kept.end(), ByOffset);
    std::stable_sort(fresh.columns.begin(), fresh.columns.end(), ByOffset);
    std::vector<TableColumn> added;
    // A fresh column is covered when the kept columns that start before its
    // end reach past its start; both lists go by offset, and so do the ends
    // of the fresh ones, which do not overlap.
    size_t next = 0;
    uint64_t reach = 0;
    for (TableColumn& column : fresh.columns) {
        const uint64_t end = uint64_t(column.offset) + column.size;
        for (; next < kept.size() && kept[next].offset < end; ++next)
            reach = std::max(reach, uint64_t(kept[next].offset) + kept[next].size);
        auto same = std::lower_bound(kept.begin(), kept.end(), column, ByOffset);
        while (same != kept.end() && same->offset == column.offset && same->size != column.size) ++same;
        if (same != kept.end() && same->offset == column.offset) {
            // The constants of the rows as they are now.
            if (!HasRealComment(*same)) same->comment = column.comment;
        } else if (next == 0 || reach <= column.offset) {
            added.push_back(std::move(column));
        }
    }
    fresh.columns = std::move(kept);
    fresh.columns.insert(fresh.columns.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    SortColumns(fresh);
}

bool OfRowSize(const TableLayout& known, const TableView& table) {
    if (known.rowSize != 0 || table.rowSize == 0) return known.rowSize == table.rowSize;
    // The entry's header and descriptors, which the same fields had before.
    const uint64_t fixed = kTableHeaderSize + table.length - std::min(table.length, table.DescriptorOffset());
    return known.sizeKey >= fixed && (known.sizeKey - fixed) % table.rowSize == 0;
}

void MergeKnownLayout(TableLayout& fresh, const TableLayout& known, const TableView& table) {
    if (OfRowSize(known, table)) KeepUsersColumns(fresh, known);
    else MergeLayout(fresh, known);
}

bool ReadCsvRecord(std::istream& stream, std::vector<std::string>& fields) {
    std::string line;
    return ReadCsvRecord(stream, fields, line);
}

bool ReadCsvRecord(std::istream& stream, std::vector<std::string>& fields, std::string& line) {
    if (!std::getline(stream, line)) return false;
    SplitCsvLine(line, fields);
    return true;
}

std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> fields;
    SplitCsvLine(line, fields);
    return fields;
}

void SplitCsvLine(const std::string& line, std::vector<std::string>& fields) {
    size_t used = 0;
    // The strings of the last line are reused, so that a long file costs no
    // allocation per field.
    auto nextField = [&]() -> std::string& {
        if (used == fields.size()) fields.emplace_back();
        std::string& field = fields[used++];
        field.clear();
        return field;
    };
    std::string* field = &nextField();
    // A NUL ends the line as a line feed does.
    const size_t end = std::min(line.size(), line.find('\0'));
    bool quoted = false;
    size_t i = 0;
    while (i < end) {
        if (quoted) {
            size_t quote = line.find('"', i);
            if (quote >= end) {
                field->append(line, i, end - i);
                break;
            }
            field->append(line, i, quote - i);
            if (quote + 1 < end && line[quote + 1] == '"') {
                *field += '"';
                i = quote + 2;
            } else {
                quoted = false;
                i = quote + 1;
            }
            continue;
        }
        char c = line[i];
        if (c == '"' && field->empty()) {
            quoted = true;
            ++i;
        } else if (c == '\n' || c == '\r') {
            break;
        } else if (c == ';') {
            field = &nextField();
            ++i;
        } else {
            // Once a field holds a character, a quote in it is an ordinary one.
            size_t stop = i + 1;
            while (stop < end && line[stop] != ';' && line[stop] != '\n' && line[stop] != '\r') ++stop;
            field->append(line, i, stop - i);
            i = stop;
        }
    }
    fields.resize(used);
}

}  // namespace arkvane
