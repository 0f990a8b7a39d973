/*
 * Reads a table back from disk and turns it into an EntryEdit. ReadTableEdits takes the .csv
 * beside the output path first, and a raw file at the path itself only when there is none. ReadCsv
 * sends the CSV through one TableRowEditor: ReadRows gives the main rows, ReadList then the spell
 * lists, and Finish builds the edit. Lines are parsed and written in parallel parts, but matched
 * to rows on one thread in file order. An edit that changes the entry's size passes its columns on
 * through KeepLayoutForEdit.
 */
#include "edits/TableEditReader.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/path.hpp>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "edits/CsvReader.h"
#include "export/DBExport_CSV.h"
#include "edits/EditedFile.h"
#include "edits/InParts.h"
#include "edits/SpellListEditor.h"
#include "edits/TableRowEditor.h"
#include "tables/SpellLists.h"

namespace arkvane {

// The folders are left out and the name is lowered before comparing, so kSpellTableFileName has to
// be in lower case itself.
bool IsSpellTable(const std::string& outputPath) {
    return boost::algorithm::to_lower_copy(boost::filesystem::path(outputPath).filename().string()) ==
           kSpellTableFileName;
}

// The columns are kept under a copy of info that carries the new size, so that info stays as the
// caller gave it. An edit of the same size keeps nothing new.
void KeepLayoutForEdit(LayoutSource& layouts, const FDBEntryInfo& info, const std::vector<TableColumn>& columns,
                       const EntryEdit& edit) {
    if (edit.state != EntryEdit::State::Edited || edit.content.size() == info.unpackedSize) return;
    FDBEntryInfo fresh = info;
    fresh.unpackedSize = uint32_t(edit.content.size());
    layouts.KeepLayout(fresh, edit.content.data(), columns);
}

namespace {

// Lines are read in batches of about this many bytes, whose rows are parsed
// and written in parts on the pool's workers.
constexpr size_t kBatchBytes = 4 << 20;
// The lines kept from the first reading, to be written without a second.
constexpr size_t kMostKeptBytes = 16 << 20;
// The file's lines through the editor: the header, then the rows, given
// again to be matched by what they show when their keys cannot match them.
void ReadRows(TableRowEditor& editor, CsvReader& reader, const std::string& path, WorkerPool* pool) {
    std::vector<EditCell> cells;
    uint64_t line = 0;
    std::string error;
    if (!reader.Next(cells, line, error)) {
        editor.AddProblem({path, 0, "", reader.Failed() ? "the file cannot be read" : "the file has no header line"});
        return;
    }
    std::vector<std::string> names;
    for (EditCell& cell : cells) names.emplace_back(cell.text);
    if (!error.empty()) editor.Problem(line, "", error);
    editor.MapColumns(names, line);

    const unsigned threads = EditParts(pool);
    // One Worker per part, so that parts running at the same time do not share a problem list;
    // Gather brings the problems into the editor afterwards.
    std::vector<TableRowEditor::Worker> workers(threads);
    // begin and end mark text the reader holds for the current batch. nextBatch releases it, so
    // they must not be used after the next call.
    struct Record {
        size_t begin, end;
        uint64_t line;
        long target;
        bool hasKey;
        int64_t key;
        size_t index;   // counted from the first line of rows
    };
    std::vector<Record> records;
    // The next batch of lines; false at the end.
    size_t given = 0;
    auto nextBatch = [&]() {
        reader.Release();
        records.clear();
        size_t bytes = 0;
        Record record{};
        // The size is checked before a line is taken, so a line longer than kBatchBytes is still
        // read whole and a batch may run over by its last line. record starts zeroed, so hasKey
        // stays false where no key is parsed.
        while (bytes < kBatchBytes && reader.NextRecord(record.begin, record.end, record.line)) {
            bytes += record.end - record.begin;
            record.index = given++;
            records.push_back(record);
        }
        return !records.empty();
    };
    // The header again, then the rows.
    auto rewind = [&]() {
        // The header line has to be read past again. Its problem was told the first time, so error
        // is only cleared here.
        if (!reader.Rewind() || !reader.Next(cells, line, error)) {
            editor.Problem(0, "", "the file cannot be read again");
            return false;
        }
        error.clear();
        return true;
    };
    // A line's cells written to its target.
    auto apply = [&](std::string_view text, uint64_t at, long target, TableRowEditor::Worker& worker,
                     std::vector<EditCell>& rowCells, std::string& rowError) {
        // A line read with a problem still goes to Apply once the problem is recorded; rowError is
        // then cleared for the next line that uses it.
        CsvReader::ParseRecord(text, rowCells, rowError);
        if (!rowError.empty()) {
            worker.Problem(path, at, "", rowError);
            rowError.clear();
        }
        editor.Apply(rowCells, target, at, worker);
    };
    bool byKey = editor.CanMatchByKey();
    // A round in which Match refuses a line is given up, and the file is read again with byKey
    // false. given starts over with it, because Settled is asked by a line's index and that must
    // be the same in both readings.
    for (;;) {
        editor.Begin(byKey, pool);
        given = 0;
        if (editor.MatchesByContent()) {
            // The lines that do not show an old row as they stand are kept
            // while they are few: the others are Settled or need the file again.
            std::vector<uint64_t> lines;
            std::string keptText;
            std::vector<size_t> keptIndex, keptEnd;
            bool keptAll = true;
            // What every line shows, before any is matched.
            while (nextBatch()) {
                // AddShown runs before the workers start and gives the index of the batch's first
                // line, so line i of the batch shows under first + i whichever worker has it.
                const size_t first = editor.AddShown(records.size());
                const size_t parts = records.size() < 1024 ? 1 : threads;
                InParts(pool, records.size(), parts, [&](size_t part, size_t begin, size_t end) {
                    std::vector<EditCell> rowCells;
                    std::string rowError;
                    for (size_t i = begin; i < end; ++i) {
                        CsvReader::ParseRecord(reader.Text(records[i].begin, records[i].end), rowCells, rowError);
                        // A line read with a problem shows as nothing: its problem is told with the rows.
                        if (!rowError.empty()) rowCells.clear();
                        rowError.clear();
                        editor.Show(rowCells, first + i, workers[part]);
                    }
                });
                for (size_t i = 0; i < records.size(); ++i) {
                    lines.push_back(records[i].line);
                    if (!keptAll || editor.ShownAsItStands(first + i)) continue;
                    keptText += reader.Text(records[i].begin, records[i].end);
                    keptIndex.push_back(first + i);
                    keptEnd.push_back(keptText.size());
                    // Past the limit the text is freed and no more is kept. keptIndex and keptEnd
                    // then go unused, and the file is read a second time.
                    if (keptText.size() > kMostKeptBytes) {
                        keptAll = false;
                        std::string().swap(keptText);
                    }
                }
            }
            if (reader.Failed()) {
                editor.Problem(0, "", "the file cannot be read");
                return;
            }
            editor.MatchShown();
            // The kept text will do only if the lines not yet settled are found in it in order.
            // The first one that is not makes keptAll false and leads to the second reading.
            for (size_t n = 0, k = 0; keptAll && n < lines.size(); ++n) {
                if (editor.Settled(n)) continue;
                if (k < keptIndex.size() && keptIndex[k] == n)
                    ++k;
                else
                    keptAll = false;
            }
            if (keptAll) {
                // Matched in order, the kept lines written in parts on the workers.
                std::vector<long> targets(keptIndex.size());
                // Match gets the lines one by one in file order, the settled ones too. Only the
                // targets of kept lines are stored, in step with keptIndex, so that the workers
                // need no more matching.
                for (size_t n = 0, k = 0; n < lines.size(); ++n) {
                    long target = TableRowEditor::kSkipped;
                    editor.Match(nullptr, lines[n], target);
                    if (k < keptIndex.size() && keptIndex[k] == n) targets[k++] = target;
                }
                const size_t parts = keptIndex.size() < 1024 ? 1 : threads;
                InParts(pool, keptIndex.size(), parts, [&](size_t part, size_t first, size_t end) {
                    std::vector<EditCell> rowCells;
                    std::string rowError;
                    for (size_t k = first; k < end; ++k) {
                        // keptEnd holds running ends: with 10 and 25, the first line starts at 0
                        // and the second takes the bytes from 10 up to 25.
                        const size_t begin = k ? keptEnd[k - 1] : 0;
                        apply(std::string_view(keptText).substr(begin, keptEnd[k] - begin), lines[keptIndex[k]],
                              targets[k], workers[part], rowCells, rowError);
                    }
                });
                for (TableRowEditor::Worker& worker : workers) editor.Gather(worker);
                return;
            }
            if (!rewind()) return;
        }
        const size_t keySource = editor.KeySource();
        bool restart = false;
        while (!restart && nextBatch()) {
            const size_t parts = records.size() < 1024 ? 1 : threads;
            if (keySource != SIZE_MAX) {
                // The keys first, all of them parsed at once.
                InParts(pool, records.size(), parts, [&](size_t, size_t first, size_t end) {
                    std::vector<EditCell> keyCells;
                    std::string ignored;
                    for (size_t i = first; i < end; ++i) {
                        Record& r = records[i];
                        // Cells past the key are not needed yet: with the key at index 2, three
                        // cells are asked for. Errors are dropped here because apply tells them
                        // when it parses the whole line.
                        CsvReader::ParseRecord(reader.Text(r.begin, r.end), keyCells, ignored, keySource + 1);
                        bool outOfRange = false;
                        // A key cell that is missing, not a whole number or out of range leaves
                        // hasKey false, and Match gets null for the line.
                        r.hasKey = keyCells.size() > keySource &&
                                   CellWholeNumber(keyCells[keySource], r.key, outOfRange) && !outOfRange;
                    }
                });
            }
            // Matching stays on this thread and in file order; the workers write only once the
            // whole batch has its targets. A refusal leaves the batch unwritten, though earlier
            // batches may have been applied, so the next round goes through Begin again.
            for (Record& r : records) {
                if (!editor.Match(r.hasKey ? &r.key : nullptr, r.line, r.target)) {
                    restart = true;
                    break;
                }
            }
            if (restart) break;
            InParts(pool, records.size(), parts, [&](size_t part, size_t first, size_t end) {
                TableRowEditor::Worker& worker = workers[part];
                std::vector<EditCell> rowCells;
                std::string rowError;
                for (size_t i = first; i < end; ++i) {
                    const Record& r = records[i];
                    if (!editor.Settled(r.index))
                        apply(reader.Text(r.begin, r.end), r.line, r.target, worker, rowCells, rowError);
                }
            });
            // Each worker's problems are in line order, and each worker's lines follow the one before's.
            for (TableRowEditor::Worker& worker : workers) editor.Gather(worker);
        }
        if (reader.Failed()) editor.Problem(0, "", "the file cannot be read");
        if (!restart) return;
        byKey = false;
        if (!rewind()) return;
    }
}

// The main table's rows must be in the editor by now, as Apply compares the list with them. A
// missing file or a layout without the list's columns leaves the list out, while a file that
// cannot be opened is a problem.
void ReadList(TableRowEditor& editor, const std::string& path, const char* list) {
    SpellListEditor lists(editor, list, path);
    std::ifstream file;
    bool exists = false;
    Status opened = OpenEditedFile(path, file, exists);
    if (!opened) {
        editor.AddProblem({path, 0, "", opened.Reason()});
        return;
    }
    if (!exists || !lists.Present()) return;
    CsvReader reader(file);
    std::vector<EditCell> cells;
    uint64_t line = 0;
    std::string error;
    if (!reader.Next(cells, line, error)) {
        editor.AddProblem({path, 0, "", "the file has no header line"});
        return;
    }
    std::vector<std::string> names;
    for (EditCell& cell : cells) names.emplace_back(cell.text);
    lists.MapColumns(names, line);
    while (reader.Next(cells, line, error)) {
        if (!error.empty()) {
            editor.AddProblem({path, line, "", error});
            error.clear();
        }
        // A line with a problem is added all the same and reading goes on, so that later problems
        // are told in the same run; Apply checks for problems before it writes.
        lists.AddRow(cells, line);
    }
    if (reader.Failed()) editor.AddProblem({path, 0, "", "the file cannot be read"});
    lists.Apply();
}

EntryEdit ReadCsv(const uint8_t* content, uint64_t length, const std::vector<TableColumn>& columns,
                  const std::string& csvPath, CsvReader& reader, bool spellTable, WorkerPool* pool) {
    TableRowEditor editor(content, length, columns, CellForm::Csv, csvPath);
    ReadRows(editor, reader, csvPath, pool);
    if (spellTable)
        for (const char* list : kSpellLists) ReadList(editor, DBExport_CSV::TableFileName(csvPath, list), list);
    return editor.Finish();
}

}  // namespace

EntryEdit ReadCsvTableEdits(const uint8_t* content, uint64_t length, const std::vector<TableColumn>& columns,
                            const std::string& csvPath, const std::string& text, bool spellTable, WorkerPool* pool) {
    CsvReader reader(text);
    return ReadCsv(content, length, columns, csvPath, reader, spellTable, pool);
}

EntryEdit ReadTableEdits(const FDBEntryInfo& info, const uint8_t* content, uint64_t length,
                         const std::string& outputPath, LayoutSource& layouts, WorkerPool* pool) {
    const std::string csvPath = outputPath + ".csv";
    bool exists = false;
    {
        std::ifstream file;
        Status opened = OpenEditedFile(csvPath, file, exists);
        if (!opened) return Refusal(csvPath, opened.Reason());
        // A CSV that exists decides alone: the raw file is not looked at, even when the CSV holds
        // no change.
        if (exists) {
            // The layout extraction used, copied: the next lookup may replace it.
            const std::vector<TableColumn> columns = layouts.Lookup(info, content);
            CsvReader reader(file);
            EntryEdit edit = ReadCsv(content, length, columns, csvPath, reader, IsSpellTable(outputPath), pool);
            KeepLayoutForEdit(layouts, info, columns, edit);
            return edit;
        }
    }
    EntryEdit edit;
    Status read = ReadEditedFile(outputPath, edit.content, exists);
    if (!read) return Refusal(outputPath, read.Reason());
    const std::vector<uint8_t>& file = edit.content;
    // A fresh EntryEdit is returned, since edit already holds the file's bytes. The test of length
    // keeps memcmp from being called on an empty entry, where the pointers may be null.
    if (!exists || (file.size() == length && (length == 0 || std::memcmp(file.data(), content, length) == 0)))
        return EntryEdit();
    if (file.size() > UINT32_MAX) return Refusal(outputPath, "the file is larger than an entry can be");
    edit.state = EntryEdit::State::Edited;
    // Rows of the old size still have the old layout.
    TableView before(content, length), after(edit.content.data(), edit.content.size());
    // A row size of 0 gives no layout to carry over, so two tables that both read as 0 do not
    // count as alike. Where only values changed and the size is the same, KeepLayoutForEdit
    // returns without keeping anything.
    if (before.rowSize == after.rowSize && after.rowSize != 0)
        KeepLayoutForEdit(layouts, info, layouts.Lookup(info, content), edit);
    return edit;
}

}  // namespace arkvane
