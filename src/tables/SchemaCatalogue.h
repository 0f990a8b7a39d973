#pragma once
// The catalogue of table layouts, kept in "db_crc.csv" and "fields.csv" in
// the working directory. Its owner reads the files (LoadCatalogue) and has
// them written back (SaveCatalogue of export/CatalogueFiles) when a layout
// was inferred.
#include <cstdint>
#include <istream>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/FDBArchive.h"
#include "tables/TableModel.h"

namespace arkvane {

// The two files, by their names in the catalogue's directory.
extern const char kTablesFile[];
extern const char kFieldsFile[];

enum class CatalogueState : int32_t { NotLoaded = 0, Loaded = 1, Changed = 2, Saved = 3 };

// Where table handlers get the layout of a table entry from: the columns
// (data holds info.unpackedSize bytes), inferred when the name is new or its
// layout was made for another size; valid until the next Lookup.
class LayoutSource {
public:
    virtual ~LayoutSource() = default;
    virtual const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data) = 0;
    // Keeps the columns for the table entry of info (data holds its
    // info.unpackedSize bytes), where the source keeps layouts at all: a
    // table written back with another size is then extracted with the
    // columns it was written with.
    virtual void KeepLayout(const FDBEntryInfo&, const uint8_t*, const std::vector<TableColumn>&) {}
};

class SchemaCatalogue : public LayoutSource {
public:
    // Looks up the layouts held now: read from the files, set by hand, or
    // none.
    const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data) override;

    // Replaces the layouts with those of the files. Lines with fewer fields
    // than a layout or column needs are skipped; a missing file is empty.
    void LoadCatalogue();

    // Puts the layout in place of the one of its name, or adds it, as an
    // inferred layout is kept, so that it is written back.
    void Keep(TableLayout layout);
    void KeepLayout(const FDBEntryInfo& info, const uint8_t* data, const std::vector<TableColumn>& columns) override;

    CatalogueState State() const { return state; }
    // Whoever changes the list through this also drops the index by name.
    std::vector<TableLayout>& Tables() {
        indexValid = false;
        return tables;
    }
    // Sorts the layouts by name and their columns by offset, the order the
    // files are written in, and notes that they were saved.
    const std::vector<TableLayout>& SortForSaving();
    // Where the two files live; the working directory unless a test moves it.
    void SetDirectory(const std::string& directory) { this->directory = directory; }
    std::string PathOf(const char* fileName) const;

private:
    // The position of the first layout of the name, or SIZE_MAX.
    size_t Find(const std::string& name);

    CatalogueState state = CatalogueState::NotLoaded;
    std::vector<TableLayout> tables;
    // Each name's first position in tables, so that a lookup is no search.
    std::unordered_map<std::string, size_t> firstByName;
    bool indexValid = false;
    std::string directory;
};

void MergeLayout(TableLayout& fresh, const TableLayout& old);
bool ReadCsvRecord(std::istream& stream, std::vector<std::string>& fields);
// The same with the caller's line buffer, for files of many lines.
bool ReadCsvRecord(std::istream& stream, std::vector<std::string>& fields, std::string& line);
std::vector<std::string> SplitCsvLine(const std::string& line);
// The same into fields, whose strings are reused.
void SplitCsvLine(const std::string& line, std::vector<std::string>& fields);

}  // namespace arkvane
