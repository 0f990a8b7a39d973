#pragma once
// The table exporter interface: a table handler walks a layout and its rows
// and calls one operation per event; the exporter turns them into its format.
#include <cstdint>
#include <string>

#include "export/OutputFile.h"
#include "tables/TableModel.h"

class DBExport {
public:
    explicit DBExport(const std::string& path);
    virtual ~DBExport();

    virtual int Open(const char* tableName);
    virtual void WriteColumn(const TableColumn& column, uint32_t offset, int32_t type, uint32_t size);
    virtual void EndColumns();
    virtual void BeginRow();
    // field: the value's first byte; available: how many of the field's bytes
    // lie inside the row and the entry (a value that needs more is missing).
    virtual void WriteValue(int32_t type, const uint8_t* field, uint32_t available);
    virtual void EndRow();

    // Completes the last file; true only when every file the exporter opened
    // was opened and written completely (a failed one is removed).
    bool Finish();

protected:
    // Closes the current file, noting whether it was complete.
    void CloseFile();

    std::unique_ptr<OutputFile> file;
    std::string fileName;
    bool needsSeparator = false;
    bool failed = false;
};
