#pragma once
// The table exporter interface: a table handler walks a layout and its rows
// and calls one operation per event; the exporter turns them into its format.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "export/OutputFile.h"
#include "export/ValueText.h"
#include "tables/TableModel.h"

namespace arkvane {

class DBExport {
public:
    // The destination says where the files go; null writes files.
    explicit DBExport(const std::string& path, OutputDestination* destination = nullptr);
    // Completes the open file, as Finish does.
    virtual ~DBExport();
    DBExport(const DBExport&) = delete;
    DBExport& operator=(const DBExport&) = delete;

    // Opens fileName afresh (text mode); the C library's error number, 0 on success.
    virtual int Open(const char* tableName);
    virtual void WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size);
    virtual void EndColumns();
    virtual void BeginRow();
    // field: the value's first byte; size: the column's width (a text ends
    // there at the latest); available: how many bytes from field on lie inside
    // the row and the entry. A value that needs more than available is missing
    // and field may then be null.
    virtual void WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available);
    virtual void EndRow();

    // Completes the last file; true only when every file the exporter opened
    // was opened and written completely (a failed one is removed).
    bool Finish();
    // The first file that failed and why; empty while none did.
    const std::string& FailedPath() const { return failedPath; }
    const std::string& FailureReason() const { return failureReason; }

protected:
    // Closes the current file, noting whether it was complete.
    void CloseFile();
    // Notes the first file that failed.
    void NoteFailure(const OutputFile& failedFile);
    // Opens fileName, noting a failure; the C library's error number.
    int OpenFile();
    bool IsOpen() const { return file != nullptr; }
    // Appends to the file's pending text; with no open file nothing is kept.
    void Emit(std::string_view text) {
        if (file) pending.append(text.data(), text.size());
    }
    void Emit(char c) {
        if (file) pending.push_back(c);
    }
    // Hands the pending text to the file once it has grown large.
    void FlushIfLarge() {
        if (pending.size() >= kPendingLimit) FlushPending();
    }
    void FlushPending();

    std::unique_ptr<OutputFile> file;
    std::string fileName;
    OutputDestination* destination;
    std::string pending;
    bool needsSeparator = false;
    bool failed = false;
    std::string failedPath;
    std::string failureReason;

private:
    static constexpr size_t kPendingLimit = 1 << 16;
};

// The bytes a value of this type reads from its field: 4 for the 32-bit
// types whatever the width, 1 for TinyInt, the width for Char and Array,
// nothing for a code without content.
uint32_t ValueBytesNeeded(ColumnType type, uint32_t size);

// A Char field: its bytes up to the first NUL or the width.
std::string_view CharFieldText(const uint8_t* field, uint32_t size);

}  // namespace arkvane
