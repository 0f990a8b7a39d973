#include "export/DBExport.h"

#include <cerrno>
#include <cstring>

namespace arkvane {

DBExport::DBExport(const std::string& path, OutputDestination* outputs) : fileName(path), destination(outputs) {}

DBExport::~DBExport() { CloseFile(); }

int DBExport::Open(const char*) {
    CloseFile();
    needsSeparator = false;
    return OpenFile();
}

void DBExport::WriteColumn(const TableColumn&, uint32_t, ColumnType, uint32_t) {}
void DBExport::EndColumns() {}
void DBExport::BeginRow() {}
void DBExport::WriteValue(ColumnType, const uint8_t*, uint32_t, uint32_t) {}
void DBExport::EndRow() {}

bool DBExport::Finish() {
    CloseFile();
    return !failed;
}

int DBExport::OpenFile() {
    errno = 0;
    file = std::make_unique<OutputFile>(destination, fileName, true);
    if (file->IsOpen()) return 0;
    int error = errno != 0 ? errno : -1;
    NoteFailure(*file);
    file.reset();
    return error;
}

void DBExport::NoteFailure(const OutputFile& failedFile) {
    if (!failed) {
        failedPath = failedFile.Path();
        failureReason = failedFile.Reason();
    }
    failed = true;
}

void DBExport::FlushPending() {
    if (file && !pending.empty()) file->Write(pending);
    pending.clear();
}

void DBExport::CloseFile() {
    if (!file) return;
    FlushPending();
    if (!file->Commit()) NoteFailure(*file);
    file.reset();
}

uint32_t ValueBytesNeeded(ColumnType type, uint32_t size) {
    switch (type) {
        case ColumnType::Boolean:
        case ColumnType::Integer:
        case ColumnType::Unsigned:
        case ColumnType::Real: return 4;
        case ColumnType::TinyInt: return 1;
        case ColumnType::Char:
        case ColumnType::Array: return size;
        default: return 0;
    }
}

std::string_view CharFieldText(const uint8_t* field, uint32_t size) {
    if (size == 0) return {};
    const void* nul = std::memchr(field, 0, size);
    size_t length = nul ? static_cast<const uint8_t*>(nul) - field : size;
    return std::string_view(reinterpret_cast<const char*>(field), length);
}

}  // namespace arkvane
