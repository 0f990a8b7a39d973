/*
 * Compares the files at an entry's output path with its original content and returns the edit they
 * amount to. A CSV file is preferred; without one, the raw file is taken whole. CSV rows pass
 * through one TableRowEditor, and for a spell table the list files then work on that same editor
 * before its result is taken. When an edit changes the entry's size, its columns may be stored
 * again under the new size.
 */
#include "export/TableEditReader.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/path.hpp>
#include <cstring>
#include <memory>

#include "export/CsvReader.h"
#include "export/DBExport_CSV.h"
#include "export/EditedFile.h"
#include "export/SpellListEditor.h"
#include "export/TableRowEditor.h"
#include "tables/SpellLists.h"

namespace arkvane {

namespace {

EntryEdit Refusal(const std::string& file, const std::string& reason) {
    EntryEdit edit;
    edit.state = EntryEdit::State::Refused;
    edit.problems.push_back({file, 0, "", reason});
    return edit;
}

}  // namespace

// Only the last part of the path counts, in any letter case.
bool IsSpellTable(const std::string& outputPath) {
    return boost::algorithm::to_lower_copy(boost::filesystem::path(outputPath).filename().string()) ==
           kSpellTableFileName;
}

void KeepLayoutForEdit(LayoutSource& layouts, const FDBEntryInfo& info, const std::vector<TableColumn>& columns,
                       const EntryEdit& edit) {
    // A layout is stored by size as well as name: an entry edited from 1000 to 1040 bytes gets its
    // columns stored under 1040, while an edit of equal size adds nothing.
    if (edit.state != EntryEdit::State::Edited || edit.content.size() == info.unpackedSize) return;
    TableLayout layout;
    layout.name = info.name ? info.name : "";
    layout.sizeKey = uint32_t(edit.content.size());
    // Copied before KeepLayout runs, since columns may refer to what the source itself holds.
    layout.columns = columns;
    layouts.KeepLayout(std::move(layout));
}

EntryEdit ReadCsvTableEdits(const uint8_t* content, uint64_t length, const std::vector<TableColumn>& columns,
                            const std::string& csvPath, const std::string& text, bool spellTable) {
    TableRowEditor editor(content, length, columns, CellForm::Csv, csvPath);
    CsvReader header(text);
    std::vector<EditCell> cells;
    uint64_t line = 0;
    std::string error;
    if (!header.Next(cells, line, error)) return Refusal(csvPath, "the file has no header line");
    std::vector<std::string> names;
    for (EditCell& cell : cells) names.push_back(cell.text);
    if (!error.empty()) editor.Problem(line, "", error);
    editor.MapColumns(names, line);

    // By key as long as the keys allow it; once they do not, from the start
    // again by row number.
    bool byKey = editor.CanMatchByKey();
    for (;;) {
        editor.Begin(byKey);
        // The copy stands just behind the header line, so a second pass starts at the first row
        // again.
        CsvReader rows = header;
        bool restart = false;
        while (rows.Next(cells, line, error)) {
            if (!error.empty()) {
                editor.Problem(line, "", error);
                error.clear();
            }
            // False asks for the pass by row number. That pass must accept each row, as another
            // false would start it over without end.
            if (!editor.EditRow(cells, line)) {
                restart = true;
                break;
            }
        }
        if (!restart) break;
        byKey = false;
    }

    std::vector<std::unique_ptr<SpellListEditor>> lists;
    std::vector<std::string> listTexts;
    if (spellTable) {
        for (const char* list : kSpellLists) {
            const std::string path = DBExport_CSV::TableFileName(csvPath, list);
            auto editorOfList = std::make_unique<SpellListEditor>(editor, list, path);
            std::string listText;
            bool exists = false;
            Status read = ReadEditedFile(path, listText, exists);
            if (!read) {
                // Filed under the list's own path; the remaining lists are still read, so one run
                // can report problems in several files.
                editor.AddProblem({path, 0, "", read.Reason()});
                continue;
            }
            if (!exists || !editorOfList->Present()) continue;
            CsvReader listReader(listText);
            if (!listReader.Next(cells, line, error)) {
                editor.AddProblem({path, 0, "", "the file has no header line"});
                continue;
            }
            names.clear();
            for (EditCell& cell : cells) names.push_back(cell.text);
            editorOfList->MapColumns(names, line);
            while (listReader.Next(cells, line, error)) {
                if (!error.empty()) {
                    editor.AddProblem({path, line, "", error});
                    error.clear();
                }
                editorOfList->AddRow(cells, line);
            }
            // Runs once per list, after its last row and before Finish takes the result of rows
            // and lists together.
            editorOfList->Apply();
        }
    }
    return editor.Finish();
}

// A CSV file decides alone: a raw file next to it is not read. With neither file, the edit is
// returned as constructed.
EntryEdit ReadTableEdits(const FDBEntryInfo& info, const uint8_t* content, uint64_t length,
                         const std::string& outputPath, LayoutSource& layouts) {
    const std::string csvPath = outputPath + ".csv";
    std::string text;
    bool exists = false;
    Status read = ReadEditedFile(csvPath, text, exists);
    if (!read) return Refusal(csvPath, read.Reason());
    if (exists) {
        // The layout extraction used, copied: the next lookup may replace it.
        const std::vector<TableColumn> columns = layouts.Lookup(info, content);
        EntryEdit edit = ReadCsvTableEdits(content, length, columns, csvPath, text, IsSpellTable(outputPath));
        KeepLayoutForEdit(layouts, info, columns, edit);
        return edit;
    }
    read = ReadEditedFile(outputPath, text, exists);
    if (!read) return Refusal(outputPath, read.Reason());
    EntryEdit edit;
    // For an empty entry the size settles it, so memcmp is not called with a content pointer that
    // may be null.
    if (!exists || (text.size() == length && (length == 0 || std::memcmp(text.data(), content, length) == 0)))
        return edit;
    // Past this check, the 32-bit size key in KeepLayoutForEdit holds the size without loss.
    if (text.size() > UINT32_MAX) return Refusal(outputPath, "the file is larger than an entry can be");
    edit.state = EntryEdit::State::Edited;
    edit.content.assign(text.begin(), text.end());
    // Rows of the old size still have the old layout.
    TableView before(content, length), after(edit.content.data(), edit.content.size());
    // With rows of 40 bytes before and after, added rows still fit the old columns. A row size of
    // zero shows no such match, so nothing is kept.
    if (before.rowSize == after.rowSize && after.rowSize != 0)
        KeepLayoutForEdit(layouts, info, layouts.Lookup(info, content), edit);
    return edit;
}

}  // namespace arkvane
