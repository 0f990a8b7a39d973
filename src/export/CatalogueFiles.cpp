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
    // Names come from archives: quoted like comments when they hold a field
    // separator, a quote or a line break, so that every line keeps its fields.
    OutputFile tablesFile(catalogue.PathOf(kTablesFile), true);
    for (const TableLayout& layout : tables)
        tablesFile.Write(QuoteCsvField(layout.name) + ";" + Hex(layout.sizeKey, 8) + "\n");
    OutputFile fieldsFile(catalogue.PathOf(kFieldsFile), true);
    for (const TableLayout& layout : tables) {
        const std::string tableName = QuoteCsvField(layout.name);
        for (const TableColumn& column : layout.columns) {
            fieldsFile.Write(tableName + ";" + QuoteCsvField(column.name) + ";" + Hex(column.offset, 4) + ";" +
                             Hex(column.size, 2) + ";" + Hex(uint32_t(column.type), 1) + ";" +
                             QuoteCsvField(column.comment) + "\n");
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
