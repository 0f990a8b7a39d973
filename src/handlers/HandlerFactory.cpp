#include "handlers/HandlerFactory.h"

#include <boost/filesystem/path.hpp>
#include <algorithm>
#include <cctype>
#include <new>
#include <string>

#include "handlers/FDBFileDB.h"
#include "handlers/FDBFileDB_LearnMagic.h"
#include "handlers/FDBFileImage.h"
#include "handlers/FDBFileImageBMP.h"
#include "handlers/FDBFileImageDDS.h"
#include "handlers/FDBFileImageTGA.h"
#include "handlers/FDBFileStringDB.h"
#include "handlers/WriteBehind.h"
#include "archive/Decompress.h"
#include "export/OutputFile.h"
#include "platform/Platform.h"
#include "tables/SpellLists.h"

namespace arkvane {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

namespace {

enum class Handler { None, Plain, TGA, DDS, BMP, PNG, StringTable, LearnMagic, Table };

Handler ChooseHandler(const FDBEntryInfo& info) {
    // Backslashes separate the name's directories on every system; a
    // component of only one or two full stops has no extension.
    boost::filesystem::path name(platform::NativePath(info.name ? info.name : ""));
    std::string extension = Lower(name.extension().string());

    if (info.type == kEntryTypeImage) {
        if (extension == ".tga") return Handler::TGA;
        if (extension == ".dds") return Handler::DDS;
        if (extension == ".bmp") return Handler::BMP;
        if (extension == ".png") return Handler::PNG;
        return Handler::None;
    }
    if (extension == ".db") {
        std::string fileName = Lower(name.filename().string());
        // These two are not in the game's table format.
        if (fileName == "zonechannel.db" || fileName == "thumbs.db") return Handler::Plain;
        if (fileName.compare(0, 6, "string") == 0) return Handler::StringTable;
        if (fileName == kSpellTableFileName) return Handler::LearnMagic;
        return Handler::Table;
    }
    return Handler::Plain;
}

}  // namespace

bool IsPlainEntry(const FDBEntryInfo& info) { return ChooseHandler(info) == Handler::Plain; }

const char* EntryKind(const FDBEntryInfo& info) {
    switch (ChooseHandler(info)) {
        case Handler::TGA: case Handler::DDS: case Handler::BMP: case Handler::PNG: case Handler::None: return "image";
        case Handler::StringTable: return "strings";
        case Handler::LearnMagic: case Handler::Table: return "table";
        case Handler::Plain: break;
    }
    return "file";
}

std::unique_ptr<FDBFile> CreateHandler(const FDBEntryInfo& info, EntryBuffer data, LayoutSource* layouts) {
    switch (ChooseHandler(info)) {
        case Handler::TGA: return std::make_unique<FDBFileImageTGA>(info, std::move(data));
        case Handler::DDS: return std::make_unique<FDBFileImageDDS>(info, std::move(data));
        case Handler::BMP: return std::make_unique<FDBFileImageBMP>(info, std::move(data));
        case Handler::PNG: return std::make_unique<FDBFileImagePNG>(info, std::move(data));
        case Handler::StringTable: return std::make_unique<FDBFileStringDB>(info, std::move(data));
        case Handler::LearnMagic: return std::make_unique<FDBFileDB_LearnMagic>(info, std::move(data), layouts);
        case Handler::Table: return std::make_unique<FDBFileDB>(info, std::move(data), layouts);
        case Handler::Plain: return std::make_unique<FDBFile>(info, std::move(data));
        case Handler::None: break;
    }
    return nullptr;   // data goes with the unique pointer
}

std::vector<std::string> EntryOutputPaths(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath,
                                          KindSet kinds) {
    FDBEntryInfo info;
    if (!archive.ReadEntryInfo(entryIndex, info)) return {};
    // The handler and its files follow from the header and the name alone.
    std::unique_ptr<FDBFile> handler = CreateHandler(info, EntryBuffer());
    if (!handler) return {};
    return handler->OutputPaths(outputPath, EffectiveKinds(*handler, kinds));
}

namespace {

// Two entries of this size at most are held at once by decoding ahead.
constexpr uint64_t kMostDecodedAhead = 16u << 20;
// How far past the current entry a worthwhile one is looked for.
constexpr uint32_t kLookAhead = 8;

// A plain entry's one output is its content, which behind can write.
bool WrittenBehind(const WriteBehind* behind, const FDBEntryInfo& info) {
    return behind && behind->Takes(info) && IsPlainEntry(info);
}

bool WorthDecodingAhead(const FDBEntryInfo& info) {
    return !(IsPlainEntry(info) && FDBArchive::IsStreamable(info)) &&
           info.compression != uint32_t(FDBCompression::Redux) &&
           uint64_t(info.storedSize) + info.unpackedSize <= kMostDecodedAhead;
}

}  // namespace

DecodeAhead::DecodeAhead(FDBArchive& archive, std::function<bool(uint32_t)> wanted, const WriteBehind* behind)
    : archive_(archive), wanted_(std::move(wanted)), behind_(behind) {}

DecodeAhead::~DecodeAhead() { helper_.Wait(); }

void DecodeAhead::StartAfter(uint32_t entryIndex) {
    // One under way for an entry still to come stays; one the caller passed
    // by is given up below.
    if (started_ && entry_ > entryIndex) return;
    const uint32_t end = uint32_t(std::min<uint64_t>(archive_.EntryCount(), uint64_t(entryIndex) + 1 + kLookAhead));
    // Each entry is looked at once: an archive of entries not worth it costs
    // no header read beyond the caller's own.
    for (uint32_t next = std::max(entryIndex + 1, lookedAt_); next < end; ++next) {
        lookedAt_ = next + 1;
        if (!wanted_(next)) continue;
        FDBEntryInfo info;
        uint64_t storedOffset = 0;
        // An entry whose header cannot be read fails when it is reached.
        if (!archive_.ReadEntryInfo(next, info, storedOffset)) return;
        if (!WorthDecodingAhead(info) || WrittenBehind(behind_, info)) continue;
        helper_.Wait();
        started_ = true;
        entry_ = next;
        info_ = info;
        storedOffset_ = storedOffset;
        data_.reset();
        bool running = helper_.Start([this] {
            // A table too large for memory fails its entry, not the run.
            try {
                decoded_ = archive_.Decode(info_, storedOffset_, data_);
            } catch (const std::bad_alloc&) {
                decoded_ = Status::Failure("out of memory");
            }
        });
        if (!running) started_ = false;
        return;
    }
}

bool DecodeAhead::Take(uint32_t entryIndex, Status& decoded, EntryBuffer& data) {
    if (!started_ || entry_ != entryIndex) return false;
    helper_.Wait();
    started_ = false;
    decoded = decoded_;
    data = std::move(data_);
    return true;
}

EntryOutcome ExtractEntry(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath, KindSet kinds,
                          SqliteDatabase* database, LayoutSource* layouts, DecodeAhead* ahead,
                          OutputDestination* destination, WriteBehind* behind) {
    EntryOutcome outcome;
    FDBEntryInfo info;
    uint64_t storedOffset = 0;
    if (!archive.ReadEntryInfo(entryIndex, info, storedOffset)) {
        outcome.entry = Status::Failure(archive.FailureReason());
        return outcome;
    }
    // An output path formed from a stored name may still hold backslashes.
    std::string path = platform::NativePath(outputPath);
    if (WrittenBehind(behind, info)) {
        if (ahead) ahead->StartAfter(entryIndex);
        if (behind->Submit(entryIndex, path, info, storedOffset)) {
            outcome.writtenBehind = true;
            return outcome;
        }
    }
    // A plain entry's only output is its content: written piece by piece as
    // it is decoded, however large it is, the content is never held whole.
    if (IsPlainEntry(info) && FDBArchive::IsStreamable(info)) {
        if (ahead) ahead->StartAfter(entryIndex);
        OutputFile file(destination, path);
        // Too large to hold: on standard output each piece goes out as it comes.
        file.WriteThrough();
        bool decoded = archive.StreamEntryData(
            info, storedOffset, [&](const uint8_t* bytes, size_t count) { return file.Write(bytes, count); });
        // The file's own failure is the one to tell: it stopped the decoding.
        if (!file.Failed() && !decoded) outcome.entry = Status::Failure(archive.FailureReason());
        if (!decoded) file.Discard();
        if (decoded && file.Commit()) outcome.anyWritten = true;
        else if (outcome.entry.Ok()) outcome.failedOutputs.push_back({file.Path(), file.Reason()});
        if (!outcome.Done()) outcome.bytesAlreadyWritten = file.BytesWritten();
        return outcome;
    }
    EntryBuffer data;
    Status decoded;
    if (!ahead || !ahead->Take(entryIndex, decoded, data)) {
        uint32_t length = 0;
        if (archive.DecodeEntryData(info, storedOffset, data, length) != 0)
            decoded = Status::Failure(archive.FailureReason());
    }
    if (ahead) ahead->StartAfter(entryIndex);
    if (!decoded) {
        outcome.entry = decoded;
        return outcome;
    }
    std::unique_ptr<FDBFile> handler = CreateHandler(info, std::move(data), layouts);
    if (!handler) {
        outcome.entry = Status::Failure("no handler for this image format");
        return outcome;
    }
    return ExportKinds(*handler, path, kinds, database, destination);
}

}  // namespace arkvane
