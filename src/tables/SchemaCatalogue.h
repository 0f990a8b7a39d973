#pragma once
// The catalogue of table layouts, kept in "db_crc.csv" and "fields.csv" in
// the working directory. Its owner reads the files (LoadCatalogue) and has
// them written back (SaveCatalogue of export/CatalogueFiles) when a layout
// was inferred; runs that share the folder write them under one lock, each
// putting only its own layouts into the files as they are by then (Rebase).
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/FDBArchive.h"
#include "platform/Status.h"
#include "tables/TableModel.h"

namespace arkvane {

// The two files, by their names in the catalogue's directory.
extern const char kTablesFile[];
extern const char kFieldsFile[];
// The file beside them that a run locks while it reads and writes them back.
extern const char kLockFile[];
// Before the hexadecimal row size in the last field of the lines of a table
// that has layouts for several row sizes.
extern const char kRowSizeMark[];

enum class CatalogueState : int32_t { NotLoaded = 0, Loaded = 1, Changed = 2, Saved = 3 };

// Where table handlers get the layout of a table entry from: the columns
// (data holds info.unpackedSize bytes), inferred when the name has no layout
// of the table's row size or that layout was made for another entry size (a
// row count that changed still finds the user's names); valid until the
// next Lookup. Layouts are kept per name and row size, no longer one per name.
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

// A table keeps a layout for each row size it has had: a patch that changes
// the rows leaves the layouts of the other versions as they are.
class SchemaCatalogue : public LayoutSource {
public:
    // The layout of the entry's name and row size (read from the header in
    // data), used unchanged when it was made for an entry of this size.
    // Otherwise a layout is inferred into the one of this row size (the row
    // count changed: KeepUsersColumns), or the names and comments of the
    // name's first layout are carried over by offset when it has none of this
    // row size (MergeKnownLayout), and it takes the place of the one of this
    // row size, beside those of the others.
    const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data) override;
    // Lookup in two steps, so that the inference between them may run
    // without holding the catalogue: the layout held for the entry's name,
    // row size and size, or null; then the layout inferred for it, merged
    // and kept as Lookup keeps it.
    const std::vector<TableColumn>* Known(const FDBEntryInfo& info, const uint8_t* data);
    const std::vector<TableColumn>& Add(const FDBEntryInfo& info, const uint8_t* data,
                                        std::vector<TableColumn> inferred);

    // Replaces the layouts with those of the files. Lines with fewer fields
    // than a layout or column needs are skipped; a missing file is empty.
    void LoadCatalogue();
    // Reads the files again as they are now (another run in the folder, or
    // the user, may have written them since) and puts back only the layouts
    // this run made or replaced. Where the files' layout of the same name and
    // row size is no longer the one this run read, or appeared since, the
    // files' one wins. kept tells whether any of this run's layouts is to be
    // written. A file that is there but cannot be read fails, with its path
    // in failedPath: nothing is to be written then. For the holder of the
    // folder's lock (kLockFile).
    Status Rebase(bool& kept, std::string& failedPath);

    // The layout kept for the name's tables of this row size: the first of
    // the name made for it or not knowing its row size (a file that does not
    // say it); the latter learns it when it was made for an entry of
    // entrySize. Null for none.
    const TableLayout* Find(const std::string& name, uint32_t rowSize, uint32_t entrySize);
    // The name's first layout, whatever its row size; null for none.
    const TableLayout* FindAny(const std::string& name);

    // Puts the layout in place of the one of its name and row size, or of
    // the name's layout that does not know its row size, or adds it beside
    // the name's layouts of other row sizes; it is written back. A layout of
    // row size 0 (not known) replaces the name's first one, as an inferred
    // layout did before row sizes were kept.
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
    // LoadCatalogue, failing for a file that is there but cannot be read or
    // breaks off.
    Status ReadFiles(std::string& failedPath);
    // Where Keep puts the layout: the position of the one it replaces, or SIZE_MAX.
    size_t PlaceOf(const TableLayout& layout);
    // Notes, before this run first replaces a layout read from the files,
    // what it was, for Rebase to see whether the files still hold it.
    void NoteReplaced(const TableLayout& replaced, uint32_t rowSize);
    // The positions of the name's layouts in tables, in order; null for none.
    const std::vector<size_t>* Positions(const std::string& name);
    // The position of the layout Find gives, or SIZE_MAX.
    size_t FindPosition(const std::string& name, uint32_t rowSize, uint32_t entrySize);
    void Index();

    CatalogueState state = CatalogueState::NotLoaded;
    std::vector<TableLayout> tables;
    // Each name's positions in tables, so that a lookup is no search.
    std::unordered_map<std::string, std::vector<size_t>> byName;
    bool indexValid = false;
    std::string directory;
    // The layouts of the files that this run replaced, by the name and row
    // size of the layout it put in their place.
    std::map<std::pair<std::string, uint32_t>, TableLayout> replaced_;
};

// Carries names and comments from the old layout by offset into a freshly
// inferred one (of another row size, or of one not known), as on a version
// whose fields may have moved.
void MergeLayout(TableLayout& fresh, const TableLayout& old);
// For a table of the known layout's row size whose row count changed: every
// column of the known layout that has a name or a real comment, which a user
// may have written, stays exactly as it is, over the inference and the
// table's descriptors; the fresh inference lays out only the rest of the row
// and notes the constants of the new rows.
void KeepUsersColumns(TableLayout& fresh, const TableLayout& known);
// Whether the known layout is of the table's row size: it says so, or, not
// knowing its row size, it was made for an entry that differs from this one
// by whole rows only.
bool OfRowSize(const TableLayout& known, const TableView& table);
// KeepUsersColumns when the known layout is of the table's row size, else MergeLayout.
void MergeKnownLayout(TableLayout& fresh, const TableLayout& known, const TableView& table);
// A field of kRowSizeMark and hexadecimal digits: true, with the row size.
bool ReadRowSizeField(const std::string& field, uint32_t& rowSize);
bool ReadCsvRecord(std::istream& stream, std::vector<std::string>& fields);
// The same with the caller's line buffer, for files of many lines.
bool ReadCsvRecord(std::istream& stream, std::vector<std::string>& fields, std::string& line);
std::vector<std::string> SplitCsvLine(const std::string& line);
// The same into fields, whose strings are reused.
void SplitCsvLine(const std::string& line, std::vector<std::string>& fields);

}  // namespace arkvane
