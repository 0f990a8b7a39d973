// Mod packages of arbitrary bytes: read and checked, and when they pass,
// laid onto a table, a string table and a plain entry, with and without
// --force, and carried onto a table of another row size. Besides never reading or writing out of bounds: a package that
// passes the checks holds no unsafe name, and a table it writes always has
// a header whose rows fit.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/EntryName.h"
#include "compare/PackageCarry.h"
#include "edits/ModPackage.h"
#include "edits/PackageMerge.h"
#include "fixture/FixtureWriter.h"
#include "tables/TableModel.h"

namespace arkvane {

namespace {

// A table of the package's row size, a row of each key the package names.
fixture::Bytes TableFor(const PackageEntry& entry) {
    fixture::TableBuilder table(entry.rowSize > 4096 ? 4096 : entry.rowSize);
    for (const PackageRow& row : entry.rows) {
        const size_t at = table.AddRow();
        if (row.bytes.size() == entry.rowSize && entry.rowSize <= 4096)
            table.Row(at).assign(row.bytes.begin(), row.bytes.end());
        for (const PackageField& field : row.fields) {
            const PackageColumn& column = entry.columns[field.column];
            if (entry.rowSize <= 4096) std::copy(field.oldBytes.begin(), field.oldBytes.end(), table.Row(at).begin() + column.offset);
        }
        if (!entry.byRowNumber && entry.rowSize <= 4096) {
            const PackageColumn& key = entry.columns[entry.keyColumn];
            std::copy(row.keyBytes.begin(), row.keyBytes.end(), table.Row(at).begin() + key.offset);
        }
    }
    return table.Build();
}

void Merge(const PackageEntry& entry, const fixture::Bytes& content, bool force) {
    const MergedEntry merged = MergeEntry({{&entry, 0}, {&entry, 1}}, content.data(), content.size(), true, false, force);
    if (entry.kind == PackageEntry::Kind::Table && merged.edit.state == EntryEdit::State::Edited) {
        const TableView view(merged.edit.content.data(), merged.edit.content.size());
        if (view.rowsAvailable != view.rowCount) std::abort();
    }
    static_cast<void>(MergeEntry({{&entry, 0}}, nullptr, 0, false, true, force));
}

}  // namespace

}  // namespace arkvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace arkvane;
    ModPackage package;
    if (!ReadPackage(std::vector<uint8_t>(data, data + size), package).Ok()) return 0;
    for (const PackageEntry& entry : package.entries) {
        if (!IsSafeEntryName(entry.name)) std::abort();
        fixture::Bytes content = fixture::ToBytes("plain");
        if (entry.kind == PackageEntry::Kind::Table) content = TableFor(entry);
        if (entry.kind == PackageEntry::Kind::Strings) {
            fixture::StringTableBuilder strings;
            for (const PackageString& string : entry.strings) strings.Add(string.key, string.oldText);
            content = strings.Build();
        }
        Merge(entry, content, false);
        Merge(entry, content, true);
        // Carried onto a table of another row size, from the package's sample of old rows.
        if (entry.kind == PackageEntry::Kind::Table && entry.rowSize <= 4096) {
            fixture::TableBuilder other(entry.rowSize + 4);
            for (uint32_t r = 0; r < 8; ++r) other.SetU32(other.AddRow(), 0, r);
            const fixture::Bytes wider = other.Build();
            Merge(CarryPackageTable(entry, wider.data(), wider.size()), wider, true);
        }
    }
    return 0;
}
