/*
 * Gathers what a rebuild did to each entry, as text or as JSON Lines, and prints it in one go.
 * RebuildArchive names the archive first and then reports its entries in entry order; every report
 * raises a counter and may append to one shared text buffer. The counters run on over all archives
 * and feed the summary that closes the output. RunRebuild prints only after every archive is
 * committed without a failure, so lines gathered before a failure are not shown.
 */
#include "cli/RebuildReport.h"

#include <boost/filesystem/path.hpp>
#include <nlohmann/json.hpp>
#include <vector>

#include "export/ConsoleText.h"
#include "export/ListingText.h"
#include "export/TextEscaping.h"
#include "handlers/FDBFileImage.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace fs = boost::filesystem;

void RebuildReport::Archive(const std::string& archivePath) {
    // The text lines for entries don't name their archive, so this heading does; each JSON entry
    // record carries the archive itself.
    if (!json_) lines_ += "processing " + Printable(fs::path(archivePath).filename().string()) + "\n";
}

// Copies are always counted for the summary but get a line of their own only when verbose.
void RebuildReport::Copied(const std::string& newPath, const std::string& name) {
    ++copied_;
    if (!verbose_) return;
    if (json_) {
        // One flag serves all strings of a record and goes to JsonLineText with the dump, so each
        // record starts with a new one.
        bool marked = false;
        nlohmann::ordered_json record;
        record["change"] = "copied";
        record["archive"] = JsonString(newPath, marked);
        record["name"] = JsonString(name, marked);
        lines_ += JsonLineText(record.dump(), marked);
        return;
    }
    lines_ += "copied ";
    AppendQuoted(lines_, Printable(name));
}

// A null old means an added entry: it has nothing to compare with, so its values are given in
// full.
void RebuildReport::Rebuilt(const std::string& newPath, const std::string& name, const FDBEntryInfo* old,
                            const FDBEntryInfo& fresh, const EntryEdit& edit) {
    ++(old ? rebuilt_ : added_);
    bool marked = false;
    nlohmann::ordered_json record;
    std::vector<std::string> parts;
    record["change"] = old ? "rebuilt" : "added";
    record["archive"] = JsonString(newPath, marked);
    record["name"] = JsonString(name, marked);
    // Sizes 100 and 120 give [100,120] and "size 100 -> 120"; an added entry gives 120 and "size
    // 120", its before value being ignored. Equal values of a rebuilt entry are left out.
    auto pair = [&](const char* key, const char* label, uint64_t before, uint64_t after) {
        if (old && before == after) return;
        if (old) record[key] = {before, after};
        else record[key] = after;
        parts.push_back(std::string(label) + " " + (old ? std::to_string(before) + " -> " : "") + std::to_string(after));
    };
    pair("size", "size", old ? old->unpackedSize : 0, fresh.unpackedSize);
    const std::string method = MethodName(fresh);
    // Also shows when EncodeEdited had to replace an entry's method with zlib.
    if (!old || old->compression != fresh.compression) {
        const std::string before = old ? MethodName(*old) : "";
        if (old) record["method"] = {before, method};
        else record["method"] = method;
        parts.push_back("method " + (old ? before + " -> " : "") + method);
    }
    if (fresh.type == kEntryTypeImage) {
        pair("width", "width", old ? old->width : 0, fresh.width);
        pair("height", "height", old ? old->height : 0, fresh.height);
        pair("mip_count", "mip levels", old ? old->mipCount : 0, fresh.mipCount);
        if (!old || old->pixelFormat != fresh.pixelFormat) {
            // A format without a name is shown as its decimal code.
            auto named = [](uint32_t code) {
                const char* name = PixelFormatName(code);
                return name ? std::string(name) : std::to_string(code);
            };
            if (old) record["pixel_format"] = {named(old->pixelFormat), named(fresh.pixelFormat)};
            else record["pixel_format"] = named(fresh.pixelFormat);
            parts.push_back("pixel format " + (old ? named(old->pixelFormat) + " -> " : "") + named(fresh.pixelFormat));
        }
    }
    if (edit.changed || edit.added || edit.removed) {
        const char* what = edit.strings ? "strings" : "rows";
        // Pairs that each start with a string make a JSON object here, while the plain before and
        // after lists above become arrays.
        record[what] = {{"changed", edit.changed}, {"added", edit.added}, {"removed", edit.removed}};
        parts.push_back(std::string(what) + " " + std::to_string(edit.changed) + " changed, " +
                        std::to_string(edit.added) + " added, " + std::to_string(edit.removed) + " removed");
    }
    if (json_) {
        lines_ += JsonLineText(record.dump(), marked);
        return;
    }
    std::string line = old ? "rebuilt " : "added ";
    AppendQuoted(line, Printable(name));
    line.pop_back();   // the line end
    // Two spaces set the first part off from the name; with no parts the line is the name alone.
    for (size_t p = 0; p < parts.size(); ++p) line += (p ? "; " : "  ") + parts[p];
    lines_ += line + "\n";
}

// Told even without verbose, unlike a copy.
void RebuildReport::Removed(const std::string& newPath, const std::string& name) {
    ++removed_;
    if (json_) {
        bool marked = false;
        nlohmann::ordered_json record;
        record["change"] = "removed";
        record["archive"] = JsonString(newPath, marked);
        record["name"] = JsonString(name, marked);
        lines_ += JsonLineText(record.dump(), marked);
        return;
    }
    lines_ += "removed ";
    AppendQuoted(lines_, Printable(name));
}

void RebuildReport::Print() {
    // Only a package removes entries: a summary without any stays as it was.
    if (json_) {
        nlohmann::ordered_json record;
        record["change"] = "summary";
        record["entries_rebuilt"] = rebuilt_;
        record["entries_added"] = added_;
        record["entries_copied"] = copied_;
        if (removed_) record["entries_removed"] = removed_;
        lines_ += record.dump() + "\n";
    } else {
        lines_ += "summary: entries " + std::to_string(rebuilt_) + " rebuilt, " + std::to_string(added_) +
                  " added, " + std::to_string(copied_) + " copied" +
                  (removed_ ? ", " + std::to_string(removed_) + " removed" : "") + "\n";
    }
    PrintOut(lines_);
    // Only the text is emptied; the counters keep their values.
    lines_.clear();
}

}  // namespace arkvane
