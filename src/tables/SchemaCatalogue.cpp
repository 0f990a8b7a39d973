#include "tables/SchemaCatalogue.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "tables/LayoutInference.h"

namespace arkvane {

const char kTablesFile[] = "db_crc.csv";
const char kFieldsFile[] = "fields.csv";

namespace {

const char* const kWhiteSpace = " \t\n\v\f\r";

constexpr size_t kTableFieldCount = 2;
constexpr size_t kColumnFieldCount = 5;

// Hexadecimal digits without prefix or sign, wrapping in 32 bits. White space
// around them is ignored and the digits end at the first other character.
uint32_t ReadHex(const std::string& field) {
    std::string digits = boost::algorithm::trim_copy_if(field, boost::algorithm::is_any_of(kWhiteSpace));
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

    std::ifstream tablesFile(PathOf(kTablesFile));
    while (ReadCsvRecord(tablesFile, fields)) {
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
    while (ReadCsvRecord(fieldsFile, fields)) {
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
        column.name = boost::algorithm::trim_copy_if(fields[1], boost::algorithm::is_any_of(kWhiteSpace));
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
    if (!std::getline(stream, line)) return false;
    fields = SplitCsvLine(line);
    return true;
}

std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size() && line[i] != '\0'; ++i) {
        char c = line[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == '\n' || c == '\r') {
            break;
        } else if (c == ';') {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(std::move(field));
    return fields;
}

}  // namespace arkvane
