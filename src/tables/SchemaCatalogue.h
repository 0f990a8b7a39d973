#pragma once
// The process-wide catalogue of table layouts, kept in "db_crc.csv" and
// "fields.csv" in the working directory: loaded at the first lookup, written
// back when the process ends if a layout was inferred during the run.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "tables/TableModel.h"

namespace arkvane {

enum CatalogueState : int32_t { NotLoaded = 0, Loaded = 1, Changed = 2, Saved = 3 };

class SchemaCatalogue {
public:
    SchemaCatalogue() = default;
    // Saves when the state is Changed.
    ~SchemaCatalogue();

    static SchemaCatalogue& Instance();

    // The columns for a table entry (data holds info.unpackedSize bytes),
    // inferred when the name is new or its layout was made for another size;
    // valid until the next Lookup.
    const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data);

    // Lines with fewer fields than a layout or column needs are skipped.
    void LoadCatalogue();
    // Each file is written beside the old one and renamed over it once
    // complete. False (and one line on standard error naming the file) when a file
    // could not be written completely; the old file is then left as it was.
    bool SaveCatalogue();

    CatalogueState State() const { return state; }
    std::vector<TableLayout>& Tables() { return tables; }
    // Where the two files live; the working directory unless a test moves it.
    void SetDirectory(const std::string& directory) { this->directory = directory; }

private:
    std::string PathOf(const char* fileName) const;

    CatalogueState state = NotLoaded;
    std::vector<TableLayout> tables;
    std::string directory;
};

void MergeLayout(TableLayout& fresh, const TableLayout& old);
bool ReadCsvRecord(std::istream& stream, std::vector<std::string>& fields);
std::vector<std::string> SplitCsvLine(const std::string& line);

}  // namespace arkvane
