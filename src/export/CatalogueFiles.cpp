#include "export/CatalogueFiles.h"

#include <charconv>

#include "export/OutputFile.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

// Written out once this much is gathered: a catalogue of many tables is
// never held whole as text, and a piece stays below the size that the
// allocator would map afresh for every save.
constexpr size_t kPieceSize = 64 * 1024;

// Lower-case hexadecimal digits, at least width of them. Runs write the
// files in turn under their lock, so the text is made without printf.
void AppendHex(std::string& out, uint32_t value, size_t width) {
    char digits[8];
    const char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    const size_t count = size_t(end - digits);
    if (count < width) out.append(width - count, '0');
    out.append(digits, count);
}

}  // namespace

Status SaveCatalogue(SchemaCatalogue& catalogue, std::string& failedPath) {
    const std::vector<TableLayout>& tables = catalogue.SortForSaving();
    // The lines of a table that has layouts for several row sizes end in the
    // row size of theirs; those of any other table are as they always were.
    std::vector<bool> sized(tables.size(), false);
    for (size_t i = 0; i + 1 < tables.size(); ++i)
        if (tables[i].name == tables[i + 1].name) sized[i] = sized[i + 1] = true;
    auto appendRowSize = [&](std::string& out, size_t i) {
        if (!sized[i] || tables[i].rowSize == 0) return;
        out += ';';
        out += kRowSizeMark;
        AppendHex(out, tables[i].rowSize, 4);
    };
    // Names come from archives: quoted like comments when they hold a field
    // separator, a quote or a line break, so that every line keeps its fields.
    std::string text;
    text.reserve(2 * kPieceSize);
    OutputFile tablesFile(catalogue.PathOf(kTablesFile), true, platform::Replace::Durably);
    for (size_t i = 0; i < tables.size(); ++i) {
        text += QuoteCsvField(tables[i].name);
        text += ';';
        AppendHex(text, tables[i].sizeKey, 8);
        appendRowSize(text, i);
        text += '\n';
        if (text.size() >= kPieceSize || i + 1 == tables.size()) {
            tablesFile.Write(text);
            text.clear();
        }
    }
    OutputFile fieldsFile(catalogue.PathOf(kFieldsFile), true, platform::Replace::Durably);
    for (size_t i = 0; i < tables.size(); ++i) {
        const std::string tableName = QuoteCsvField(tables[i].name);
        for (const TableColumn& column : tables[i].columns) {
            text += tableName;
            text += ';';
            text += QuoteCsvField(column.name);
            text += ';';
            AppendHex(text, column.offset, 4);
            text += ';';
            AppendHex(text, column.size, 2);
            text += ';';
            AppendHex(text, uint32_t(column.type), 1);
            text += ';';
            text += QuoteCsvField(column.comment);
            appendRowSize(text, i);
            text += '\n';
        }
        if (text.size() >= kPieceSize || i + 1 == tables.size()) {
            fieldsFile.Write(text);
            text.clear();
        }
    }
    auto failure = [&](const OutputFile& file) {
        failedPath = file.Path();
        return Status::Failure(file.Reason());
    };
    // Both are complete before either replaces its old version. The columns
    // go into place first: new sizes beside old columns would be taken as
    // matching layouts, while old sizes only cause a new inference.
    for (OutputFile* file : {&tablesFile, &fieldsFile})
        if (!file->Close()) return failure(*file);
    for (OutputFile* file : {&fieldsFile, &tablesFile})
        if (!file->Commit()) return failure(*file);
    return Status();
}

}  // namespace arkvane
