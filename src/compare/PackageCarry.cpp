/*
 * Rebuilds a package entry's column offsets for a table of another row size. The old sample rows
 * and the new content are each captured as a table, CarryLayout pairs their columns, and a pair
 * writes its new offset into a copy of the entry. Columns start out marked missing, so an early
 * return hands back an entry whose changes cannot land at old offsets.
 */
#include "compare/PackageCarry.h"

#include <memory>
#include <string>
#include <vector>

#include "compare/LayoutCarry.h"
#include "export/TableCapture.h"
#include "handlers/FDBFileDB.h"
#include "handlers/HandlerFactory.h"
#include "tables/LayoutInference.h"

namespace arkvane {

namespace {

// One layout for every table asked about.
class FixedLayout : public LayoutSource {
public:
    explicit FixedLayout(std::vector<TableColumn> columns) : columns_(std::move(columns)) {}
    const std::vector<TableColumn>& Lookup(const FDBEntryInfo&, const uint8_t*) override { return columns_; }

private:
    std::vector<TableColumn> columns_;
};

// The table's rows under the columns, captured as --diff captures them; the
// handler holds the bytes the capture reads, null when it has no table.
std::unique_ptr<FDBFile> Capture(const std::string& name, const uint8_t* content, size_t length,
                                 std::vector<TableColumn> columns, TableCapture& capture) {
    FDBEntryInfo info;
    info.name = name.c_str();
    info.unpackedSize = uint32_t(length);
    // At least one byte is allocated, so empty content still gives a buffer that is not null.
    EntryBuffer data(new uint8_t[length ? length : 1]);
    std::copy(content, content + length, data.get());
    FixedLayout layout(std::move(columns));
    std::unique_ptr<FDBFile> handler = CreateHandler(info, std::move(data), &layout);
    auto* table = dynamic_cast<FDBFileDB*>(handler.get());
    if (!table || !table->ExportTable(capture, nullptr) || capture.tables.empty()) return nullptr;
    return handler;
}

}  // namespace

PackageEntry CarryPackageTable(const PackageEntry& entry, const uint8_t* content, size_t length) {
    PackageEntry carried = entry;
    const TableView view(content, length);
    carried.rowSize = view.rowSize;
    const std::string notFound = "column not found in the table of " + std::to_string(view.rowSize) +
                                 "-byte rows (the package's are of " + std::to_string(entry.rowSize) + ")";
    // Set on each column first and cleared only for those found below.
    for (PackageColumn& column : carried.columns) column.missing = notFound;
    std::vector<TableColumn> oldColumns;
    for (const PackageColumn& column : entry.columns)
        oldColumns.push_back({column.name, column.type, column.offset, column.width, {}});
    TableCapture old, fresh;
    if (entry.oldSample.empty()) return carried;
    // Both handlers must live until the pairs are used, since the captured tables read their
    // bytes.
    const std::unique_ptr<FDBFile> oldRows =
        Capture(entry.name, entry.oldSample.data(), entry.oldSample.size(), oldColumns, old);
    const std::unique_ptr<FDBFile> newRows = Capture(entry.name, content, length, InferLayout(content, length), fresh);
    if (!oldRows || !newRows) return carried;
    const CarriedLayout layout = CarryLayout(old.tables.front(), fresh.tables.front());
    // The old index serves for carried.columns too, because oldColumns was filled in the same
    // order.
    for (const auto& [o, n] : layout.pairs) {
        const TableColumn& to = fresh.tables.front().columns[n];
        PackageColumn& column = carried.columns[o];
        // A stored value can only be written to a field of its own width that lies wholly in the
        // row: a 4-byte column paired with a 2-byte one stays missing.
        if (to.size != column.width || view.FieldBytes(to.offset, to.size) != to.size) continue;
        column.offset = to.offset;
        column.missing.clear();
    }
    // Without its key column no row can be found, so the reason names the key.
    if (!carried.byRowNumber && !carried.columns[carried.keyColumn].missing.empty())
        carried.columns[carried.keyColumn].missing = "the key column: " + notFound;
    return carried;
}

}  // namespace arkvane
