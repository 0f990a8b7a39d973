#include "tables/SchemaCatalogue.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>


#include "tables/LayoutInference.h"

namespace arkvane {

const char kTablesFile[] = "db_crc.csv";
const char kFieldsFile[] = "fields.csv";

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

void SortColumns(TableLayout& layout) { std::stable_sort(layout.columns.begin(), layout.columns.end(), ByOffset); }

}  // namespace

std::string SchemaCatalogue::PathOf(const char* fileName) const {
    return directory.empty() ? fileName : directory + "/" + fileName;
}

const std::vector<TableColumn>& SchemaCatalogue::Lookup(const FDBEntryInfo& info, const uint8_t* data) {
    const std::string name = info.name ? info.name : "";
    size_t found = Find(name);
    if (found != SIZE_MAX && tables[found].sizeKey == info.unpackedSize) return tables[found].columns;

    TableLayout fresh;
    fresh.name = name;
    fresh.sizeKey = info.unpackedSize;
    fresh.columns = InferLayout(data, info.unpackedSize);
    if (found != SIZE_MAX) {
        MergeLayout(fresh, tables[found]);
        tables.erase(tables.begin() + long(found));
        // Every later layout moved; only a table that changed size gets here.
        indexValid = false;
    }
    tables.push_back(std::move(fresh));
    if (indexValid) firstByName.emplace(name, tables.size() - 1);
    state = CatalogueState::Changed;
    // The layout just made, even when the files list the name twice and an
    // older one of that name is now ahead of it.
    return tables.back().columns;
}

void SchemaCatalogue::Keep(TableLayout layout) {
    size_t found = Find(layout.name);
    if (found == SIZE_MAX) {
        tables.push_back(std::move(layout));
        indexValid = false;
    } else {
        tables[found] = std::move(layout);
    }
    state = CatalogueState::Changed;
}

void SchemaCatalogue::KeepLayout(const FDBEntryInfo& info, const uint8_t*, const std::vector<TableColumn>& columns) {
    TableLayout layout;
    layout.name = info.name ? info.name : "";
    layout.sizeKey = info.unpackedSize;
    layout.columns = columns;
    Keep(std::move(layout));
}

size_t SchemaCatalogue::Find(const std::string& name) {
    if (!indexValid) {
        firstByName.clear();
        firstByName.reserve(tables.size());
        // emplace keeps the first position of a name listed twice.
        for (size_t i = 0; i < tables.size(); ++i) firstByName.emplace(tables[i].name, i);
        indexValid = true;
    }
    auto found = firstByName.find(name);
    return found == firstByName.end() ? SIZE_MAX : found->second;
}

void SchemaCatalogue::LoadCatalogue() {
    tables.clear();
    indexValid = false;
    state = CatalogueState::Loaded;
    std::vector<std::string> fields;
    std::string line;

    std::ifstream tablesFile(PathOf(kTablesFile));
    while (ReadCsvRecord(tablesFile, fields, line)) {
        // A line without a size (an empty line, say) names no layout.
        if (fields.size() < kTableFieldCount) continue;
        TableLayout layout;
        layout.name = fields[0];
        layout.sizeKey = ReadHex(fields[1]);
        tables.push_back(std::move(layout));
        if (indexValid) firstByName.emplace(tables.back().name, tables.size() - 1);
    }

    std::ifstream fieldsFile(PathOf(kFieldsFile));
    // The lines of one table usually follow each other; the index of the first
    // layout of the last name stays the first, since layouts are only appended.
    size_t last = SIZE_MAX;
    while (ReadCsvRecord(fieldsFile, fields, line)) {
        // A column without its type is no column.
        if (fields.size() < kColumnFieldCount) continue;
        if (last == SIZE_MAX || tables[last].name != fields[0]) {
            last = Find(fields[0]);
            if (last == SIZE_MAX) {
                TableLayout layout;
                layout.name = fields[0];
                tables.push_back(std::move(layout));
                last = tables.size() - 1;
                firstByName.emplace(fields[0], last);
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

    for (TableLayout& layout : tables) SortColumns(layout);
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
        if (n->name.empty()) n->name = o.name;
        if (HasRealComment(*n) || !HasRealComment(o)) continue;
        n->comment = n->name == o.name ? o.comment : "?? " + o.comment;
    }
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
