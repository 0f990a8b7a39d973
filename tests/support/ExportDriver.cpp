/*
 * Feeds an exporter a table without any archive or catalogue behind it. DriveTable opens the
 * table, announces the columns, closes the column list and then sends each row's values between
 * BeginRow and EndRow. AllTypesTable supplies matching columns and rows for it, with Column as the
 * shorthand that fills in one description.
 */
#include "support/ExportDriver.h"

#include <cmath>
#include <cstdint>

namespace arkvane {

namespace testing_support {

void DriveTable(DBExport& exporter, const char* tableName, const std::vector<TableColumn>& columns,
                const std::vector<fixture::Bytes>& rows) {
    exporter.Open(tableName);
    for (const TableColumn& column : columns) exporter.WriteColumn(column, column.offset, column.type, column.size);
    exporter.EndColumns();
    for (const fixture::Bytes& row : rows) {
        exporter.BeginRow();
        for (const TableColumn& column : columns) {
            // A column starting at or past the row's end is sent as null with 0 bytes available.
            // In a 30-byte row, a 4-byte column at offset 28 gets a pointer and 2 available bytes,
            // while one at offset 32 gets null.
            bool inside = column.offset < row.size();
            exporter.WriteValue(column.type, inside ? row.data() + column.offset : nullptr, column.size,
                                inside ? uint32_t(row.size() - column.offset) : 0);
        }
        exporter.EndRow();
    }
}

TableColumn Column(const std::string& name, ColumnType type, uint32_t offset, uint32_t size) {
    TableColumn column;
    column.name = name;
    column.type = type;
    column.offset = offset;
    column.size = size;
    return column;
}

TableFixture AllTypesTable() {
    TableFixture table;
    // Offsets must match the setters below, and the last column, 44 plus 4 bytes, ends at the
    // builder's row size of 48.
    table.columns = {
        Column("flag", ColumnType::Boolean, 0, 4),     Column("count", ColumnType::Integer, 4, 4),
        Column("total", ColumnType::Unsigned, 8, 4),   Column("ratio", ColumnType::Real, 12, 4),
        Column("level", ColumnType::TinyInt, 16, 3),   Column("name", ColumnType::Char, 20, 8),
        Column("blob", ColumnType::Array, 28, 4),      Column("", ColumnType::Unsigned, 32, 4),
        Column("odd", ColumnType(9), 36, 4),           Column("", ColumnType::Unknown, 40, 4),
        Column("big", ColumnType::Real, 44, 4),
    };
    struct Values {
        uint32_t flag;
        int32_t count;
        uint32_t total;
        float ratio;
        uint8_t level;
        std::string name;
        uint32_t unnamed;
        float big;
    };
    // The values expose wrong conversions: 4000000000 read as signed would be -294967296, 0xFF as
    // a signed byte would be -1, and "abcdefgh" fills its 8 bytes with no room for a terminator.
    const Values values[] = {
        {1, -5, 4000000000u, 0.1f, 0xFF, "sword", 7, 1e6f},
        {0xFFFFFFFFu, 2147483647, 0, 1.5e-5f, 0, "a;b", 0, 123456.7f},
        {0, INT32_MIN, 1, 100000.0f, 7, "abcdefgh", 42, INFINITY},
        {1, 0, 268435455u, NAN, 0x80, "x\"y\nz'", 1, -INFINITY},
    };
    fixture::TableBuilder builder(48);
    for (const Values& v : values) {
        size_t row = builder.AddRow();
        builder.SetU32(row, 0, v.flag);
        builder.SetI32(row, 4, v.count);
        builder.SetU32(row, 8, v.total);
        builder.SetF32(row, 12, v.ratio);
        builder.SetU8(row, 16, v.level);
        builder.SetU8(row, 17, 0x12);   // only the first byte of a TinyInt counts
        builder.SetU8(row, 18, 0x34);
        builder.SetText(row, 20, v.name);
        // The array column and the two columns without content hold the same words in each row, so
        // they need no field in Values.
        builder.SetU32(row, 28, 0xDEADBEEF);
        builder.SetU32(row, 32, v.unnamed);
        builder.SetU32(row, 36, 0x11);
        builder.SetU32(row, 40, 0x22);
        builder.SetF32(row, 44, v.big);
        table.rows.push_back(builder.Row(row));
    }
    return table;
}

}  // namespace testing_support

}  // namespace arkvane
