#pragma once
// Game tables as semicolon-separated text: a header line of column names,
// then one line per row. Each further table opened on the same exporter gets
// a file of its own, named after the first: d/x.db.csv, d/x.db_spmagic.csv.
#include <string>

#include "export/DBExport.h"

namespace arkvane {

class DBExport_CSV : public DBExport {
public:
    explicit DBExport_CSV(const std::string& path, OutputDestination* destination = nullptr);

    int Open(const char* tableName) override;
    void WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) override;
    void EndColumns() override;
    void BeginRow() override;
    void WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) override;
    void EndRow() override;

    // The file a table of that name goes to, derived from baseFileName.
    static std::string TableFileName(const std::string& baseFileName, const std::string& tableName);

private:
    void Separator();

    std::string baseFileName;
};

// A value as a CSV file holds it, appended to out; the arguments as WriteValue's.
void AppendCsvValue(std::string& out, ColumnType type, const uint8_t* field, uint32_t size, uint32_t available);

}  // namespace arkvane
