// Edited files of arbitrary bytes read back into a table and a string table:
// the CSV file (and the spell table's list file) and the key/value text. An
// input is a mode byte, then parts (see fuzz::Parts): a table entry, the CSV
// text or, with mode bit 0, bytes spliced into the CSV extraction writes for
// the table (at a 32-bit position, in place of a byte's count of bytes), a
// list file (the spell table's, with mode bit 1), a string table entry, and
// the rest spliced into its extracted text the same way.
//
// Besides never reading or writing out of bounds: new content always has a
// header whose rows fit, and reading the same files back into the new
// content changes nothing more. The spell table is the one exception: its
// counts and entries show in both the CSV and the list files, and against
// the new content the view that was not edited reads as edited; that is
// refused in the list file, never applied.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "archive/ByteCursor.h"
#include "export/DBExport_CSV.h"
#include "edits/StringTableEditReader.h"
#include "edits/TableEditReader.h"
#include "handlers/HandlerFactory.h"
#include "tables/TableModel.h"

namespace arkvane {

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Spliced(std::string text, const std::vector<uint8_t>& piece, uint32_t at, uint8_t cut) {
    const size_t position = text.empty() ? 0 : at % (text.size() + 1);
    const size_t end = position + std::min<size_t>(cut, text.size() - position);
    text.replace(text.begin() + long(position), text.begin() + long(end), piece.begin(), piece.end());
    return text;
}

void CheckTable(const EntryEdit& edit) {
    if (edit.state == EntryEdit::State::Refused && edit.problems.empty()) std::abort();
    if (edit.state != EntryEdit::State::Edited) {
        if (!edit.content.empty()) std::abort();
        return;
    }
    TableView table(edit.content.data(), edit.content.size());
    if (edit.content.size() < kTableHeaderSize || table.rowsAvailable != table.rowCount) std::abort();
}

void Tables(uint8_t mode, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& edit, uint32_t at,
            uint8_t cut, const std::vector<uint8_t>& list) {
    const bool spell = mode & 2;
    const std::string name = spell ? "learnmagic.db" : "items.db";
    const std::string path = fuzz::OutputFolder() + "/" + name;
    FDBEntryInfo info;
    info.name = name.c_str();
    info.unpackedSize = uint32_t(bytes.size());
    SchemaCatalogue catalogue;
    std::unique_ptr<FDBFile> handler = CreateHandler(info, fuzz::ToEntryBuffer(bytes), &catalogue);
    if (!handler) std::abort();
    handler->Export(path, ExportKind::CSV);
    const std::string csvPath = path + ".csv";
    std::string csv = ReadWhole(csvPath);
    csv = mode & 1 ? Spliced(csv, edit, at, cut) : std::string(edit.begin(), edit.end());
    if (spell && !list.empty())
        fuzz::WriteBytes(DBExport_CSV::TableFileName(csvPath, "spmagic"), list.data(), list.size());

    const std::vector<TableColumn> columns = catalogue.Lookup(info, bytes.data());
    EntryEdit first = ReadCsvTableEdits(bytes.data(), bytes.size(), columns, csvPath, csv, spell);
    CheckTable(first);
    if (first.state == EntryEdit::State::Edited) {
        EntryEdit second = ReadCsvTableEdits(first.content.data(), first.content.size(), columns, csvPath, csv, spell);
        if (second.state == EntryEdit::State::Refused && spell && !second.problems.empty()) {
            for (const EditProblem& problem : second.problems)
                if (problem.file == csvPath) std::abort();
        } else if (second.state != EntryEdit::State::Unedited) {
            std::abort();
        }
    }
}

void Strings(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& edit, uint32_t at, uint8_t cut) {
    const std::string name = "string_eneu.db";
    const std::string path = fuzz::OutputFolder() + "/" + name;
    FDBEntryInfo info;
    info.name = name.c_str();
    info.unpackedSize = uint32_t(bytes.size());
    std::unique_ptr<FDBFile> handler = CreateHandler(info, fuzz::ToEntryBuffer(bytes));
    if (!handler) std::abort();
    handler->Export(path, ExportKind::Text);
    const std::string text = Spliced(ReadWhole(path), edit, at, cut);
    EntryEdit first = ReadStringTableText(bytes.data(), bytes.size(), path, text);
    if (first.state == EntryEdit::State::Refused && first.problems.empty()) std::abort();
    if (first.state == EntryEdit::State::Edited) {
        EntryEdit second = ReadStringTableText(first.content.data(), first.content.size(), path, text);
        if (second.state != EntryEdit::State::Unedited) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Parts parts(data, size);
    const uint8_t mode = parts.Byte();
    const std::vector<uint8_t> table = parts.Next();
    const std::vector<uint8_t> tableEdit = parts.Next();
    const uint32_t tableAt = parts.U32();
    const uint8_t tableCut = parts.Byte();
    const std::vector<uint8_t> list = parts.Next();
    const std::vector<uint8_t> strings = parts.Next();
    const uint32_t stringsAt = parts.U32();
    const uint8_t stringsCut = parts.Byte();
    const std::vector<uint8_t> stringsEdit = parts.Rest();

    Tables(mode, table, tableEdit, tableAt, tableCut, list);
    Strings(strings, stringsEdit, stringsAt, stringsCut);
    fuzz::EmptyOutputFolder();
    return 0;
}

}  // namespace arkvane
