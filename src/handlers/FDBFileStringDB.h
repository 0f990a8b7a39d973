#pragma once
// String tables: records of a 64-byte key, a value length and the value,
// written as "key"="value" lines or as an SQL script that merges the texts
// into one `strings` table with a column per string table file.
#include <optional>

#include "export/SqliteDatabase.h"
#include "handlers/FDBFile.h"
#include "tables/StringTableRecords.h"

namespace arkvane {

class FDBFileStringDB : public FDBFile {
public:
    using FDBFile::FDBFile;

    bool Supports(ExportKind kind) const override;
    ExportKind DefaultKind() const override;
    bool WriteText(const std::string& path) override;
    bool WriteSQL(const std::string& path) override;
    // The texts into the database's `strings` table, as the SQL script puts them.
    bool WriteDatabase(SqliteDatabase& database, const std::string& path) override;
    // The texts gathered as the database takes them.
    void PrepareDatabase(const std::string& path) override;
    uint64_t HeldForDatabase() const override {
        return FDBFile::HeldForDatabase() + (prepared_ ? prepared_->Bytes() : 0);
    }

private:
    std::optional<StringsColumnTexts> prepared_;
};

}  // namespace arkvane
