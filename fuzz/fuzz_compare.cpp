// Two versions of a table and of a string table, of arbitrary bytes, compared
// as --diff compares a changed entry: both tables laid out, the old layout
// carried to the new rows when the row size changed, rows matched by key and
// compared, string tables compared by key. An input is a byte of flags (1:
// JSON Lines; 2 and 4: the old and the new table looked up in the catalogue
// first, as an extraction of that version would, so that a layout is kept),
// then the old table, the new table and the old string table as
// length-prefixed parts, and the new string table. Every JSON line of the
// report must parse (with its \\udcXX marks of bytes outside UTF-8, which
// stand alone, taken as ordinary escapes).
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "compare/ContentDiff.h"
#include "compare/DiffReport.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

namespace {

std::string report;

void Keep(std::string_view text) { report.append(text.data(), text.size()); }

void Ignore(std::string_view) {}

class FuzzRun : public DiffRun {
public:
    FuzzRun() { catalogue_.SetDirectory(fuzz::ScratchFolder()); }
    void Fail(const std::string&, const std::string&) override {}
    SchemaCatalogue& Catalogue() override { return catalogue_; }
    WorkerPool& Pool() override { return pool_; }

private:
    SchemaCatalogue catalogue_;
    WorkerPool pool_{1};
};

EntryContent Content(const char* name, const std::vector<uint8_t>& bytes) {
    EntryContent content;
    content.info.name = name;
    content.info.unpackedSize = uint32_t(bytes.size());
    content.info.packedSize = content.info.unpackedSize;
    content.info.storedSize = content.info.unpackedSize;
    content.data = fuzz::ToEntryBuffer(bytes);
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Parts parts(data, size);
    const uint8_t flags = parts.Byte();
    const std::vector<uint8_t> oldTable = parts.Next(), newTable = parts.Next(), oldStrings = parts.Next();
    const std::vector<uint8_t> newStrings = parts.Rest();

    FuzzRun run;
    run.Catalogue().LoadCatalogue();
    for (const auto* table : {&oldTable, &newTable}) {
        if (!(flags & (table == &oldTable ? 2 : 4))) continue;
        const EntryContent content = Content("items.db", *table);
        static_cast<void>(run.Catalogue().Lookup(content.info, content.data.get()));
    }
    DiffOptions options;
    options.json = flags & 1;
    options.print = Keep;
    options.note = Ignore;
    const VersionPair versions;
    DiffReport diff(versions, options);
    report.clear();
    CompareContent(run, diff, {"items.db", Content("items.db", oldTable), Content("items.db", newTable)});
    CompareContent(run, diff,
                   {"string_eneu.db", Content("string_eneu.db", oldStrings), Content("string_eneu.db", newStrings)});
    diff.Summary();
    if (options.json) {
        for (size_t at = 0, end; at < report.size(); at = end + 1) {
            end = report.find('\n', at);
            if (end == std::string::npos) std::abort();
            std::string line = report.substr(at, end - at);
            for (size_t mark = 0; (mark = line.find("\\udc", mark)) != std::string::npos; mark += 4)
                line.replace(mark, 4, "\\u00");
            if (!nlohmann::json::accept(line)) std::abort();
        }
    }
    return 0;
}

}  // namespace arkvane
