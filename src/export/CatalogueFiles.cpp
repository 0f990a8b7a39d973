#include "export/CatalogueFiles.h"

#include <cstdio>

#include "export/OutputFile.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

std::string Hex(uint32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, value);
    return text;
}

}  // namespace

Status SaveCatalogue(SchemaCatalogue& catalogue, std::string& failedPath) {
    const std::vector<TableLayout>& tables = catalogue.SortForSaving();
    // The lines of a table that has layouts for several row sizes end in the
    // row size of theirs; those of any other table are as they always were.
    std::vector<bool> sized(tables.size(), false);
    for (size_t i = 0; i + 1 < tables.size(); ++i)
        if (tables[i].name == tables[i + 1].name) sized[i] = sized[i + 1] = true;
    auto rowSizeField = [&](size_t i) {
        return sized[i] && tables[i].rowSize != 0 ? ";" + std::string(kRowSizeMark) + Hex(tables[i].rowSize, 4)
                                                  : std::string();
    };
    // Names come from archives: quoted like comments when they hold a field
    // separator, a quote or a line break, so that every line keeps its fields.
    OutputFile tablesFile(catalogue.PathOf(kTablesFile), true, platform::Replace::Durably);
    for (size_t i = 0; i < tables.size(); ++i)
        tablesFile.Write(QuoteCsvField(tables[i].name) + ";" + Hex(tables[i].sizeKey, 8) + rowSizeField(i) + "\n");
    OutputFile fieldsFile(catalogue.PathOf(kFieldsFile), true, platform::Replace::Durably);
    for (size_t i = 0; i < tables.size(); ++i) {
        const std::string tableName = QuoteCsvField(tables[i].name);
        const std::string rowSize = rowSizeField(i);
        for (const TableColumn& column : tables[i].columns) {
            fieldsFile.Write(tableName + ";" + QuoteCsvField(column.name) + ";" + Hex(column.offset, 4) + ";" +
                             Hex(column.size, 2) + ";" + Hex(uint32_t(column.type), 1) + ";" +
                             QuoteCsvField(column.comment) + rowSize + "\n");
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
