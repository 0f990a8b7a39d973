#include "handlers/HandlerFactory.h"

#include <boost/filesystem/path.hpp>
#include <algorithm>
#include <cctype>
#include <exception>
#include <new>
#include <string>

#include "handlers/FDBFileDB.h"
#include "handlers/FDBFileDB_LearnMagic.h"
#include "handlers/FDBFileImage.h"
#include "handlers/FDBFileImageBMP.h"
#include "handlers/FDBFileImageDDS.h"
#include "handlers/FDBFileImageTGA.h"
#include "handlers/FDBFileStringDB.h"
#include "archive/Decompress.h"
#include "export/OutputFile.h"
#include "export/TextEscaping.h"
#include "platform/Platform.h"
#include "tables/SpellLists.h"

namespace arkvane {

namespace {

enum class Handler { None, Plain, TGA, DDS, BMP, PNG, StringTable, LearnMagic, Table };

Handler ChooseHandler(const FDBEntryInfo& info) {
    // Backslashes separate the name's directories on every system; a
    // component of only one or two full stops has no extension.
    boost::filesystem::path name(platform::NativePath(info.name ? info.name : ""));
    std::string extension = AsciiLowered(name.extension().string());

    if (info.type == kEntryTypeImage) {
        if (extension == ".tga") return Handler::TGA;
        if (extension == ".dds") return Handler::DDS;
        if (extension == ".bmp") return Handler::BMP;
        if (extension == ".png") return Handler::PNG;
        return Handler::None;
    }
    if (extension == ".db") {
        std::string fileName = AsciiLowered(name.filename().string());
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

// Stored plain entries up to this size are read whole and written in one
// write; larger ones are written as they are read.
constexpr uint32_t kMostStoredWhole = 1u << 20;
// Compressed plain entries up to this size, packed and decoded together, are
// decoded whole; larger streamable ones in pieces.
constexpr uint64_t kMostDecodedWhole = 16u << 20;

bool ToFilesOrNowhere(const OutputDestination* destination) {
    return destination && destination->sink != OutputSink::StandardOutput;
}

// A plain entry small enough to be held whole, going to files or tested: its
// one output is its content, written in one write.
bool WrittenWhole(const FDBEntryInfo& info, const OutputDestination* destination) {
    if (!ToFilesOrNowhere(destination) || !IsPlainEntry(info) ||
        info.compression == uint32_t(FDBCompression::Redux))
        return false;
    if (info.compression == uint32_t(FDBCompression::Stored))
        return info.storedSize <= kMostStoredWhole && info.unpackedSize <= kMostStoredWhole;
    return uint64_t(info.storedSize) + info.unpackedSize <= kMostDecodedWhole;
}

}  // namespace

EntryJob::EntryJob(const FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset, std::string outputPath,
                   KindSet kinds, const RunMeans& means)
    : archive_(archive), info_(info), storedOffset_(storedOffset), path_(std::move(outputPath)), kinds_(kinds),
      means_(means) {}

bool EntryJob::OnAnyThread() const {
    return info_.compression != uint32_t(FDBCompression::Redux) && ToFilesOrNowhere(means_.destination);
}

uint64_t EntryJob::HeldBytes() const {
    const bool streamed = IsPlainEntry(info_) && FDBArchive::IsStreamable(info_) && !WrittenWhole(info_, means_.destination);
    if (streamed) return 0;
    // A converted entry may hold its content twice: decoded and laid out;
    // an image made a PNG file its pixels too, four bytes each.
    uint64_t held = uint64_t(info_.storedSize) + uint64_t(info_.unpackedSize) * (IsPlainEntry(info_) ? 1 : 2);
    if (info_.type == kEntryTypeImage && kinds_.Has(ExportKind::Png)) held += uint64_t(info_.width) * info_.height * 4;
    // A table or string table prepared for the database holds its image too.
    const Handler handler = ChooseHandler(info_);
    if (kinds_.Has(ExportKind::Database) &&
        (handler == Handler::Table || handler == Handler::LearnMagic || handler == Handler::StringTable) &&
        info_.unpackedSize <= FDBFile::kMostPrepared)
        held += FDBFile::PreparedBytes(info_.unpackedSize);
    return held;
}

uint64_t EntryJob::KeptBytes() const { return handler_ ? handler_->HeldForDatabase() : 0; }

void EntryJob::Work() {
    try {
        WorkOrThrow();
    } catch (const std::bad_alloc&) {
        outcome_ = EntryOutcome();
        outcome_.entry = Status::Failure("out of memory");
        handler_.reset();
    } catch (const std::exception& failure) {
        outcome_ = EntryOutcome();
        outcome_.failedOutputs.push_back({path_, failure.what()});
        handler_.reset();
    }
}

void EntryJob::WorkOrThrow() {
    OutputDestination* destination = means_.destination;
    if (WrittenWhole(info_, destination)) {
        EntryBuffer data;
        Status decoded = archive_.Decode(info_, storedOffset_, data);
        if (!decoded) {
            outcome_.entry = decoded;
            return;
        }
        OutputFile file(destination, path_, false, OutputWrites::AllAtOnce);
        if (file.Write(data.get(), info_.unpackedSize) && file.Commit()) outcome_.anyWritten = true;
        else outcome_.failedOutputs.push_back({file.Path(), file.Reason()});
        return;
    }
    // A plain entry's only output is its content: written piece by piece as
    // it is decoded, however large it is, the content is never held whole.
    if (IsPlainEntry(info_) && FDBArchive::IsStreamable(info_)) {
        OutputFile file(destination, path_);
        // Too large to hold: on standard output each piece goes out as it comes.
        file.WriteThrough();
        Status decoded = archive_.Stream(
            info_, storedOffset_, [&](const uint8_t* bytes, size_t count) { return file.Write(bytes, count); });
        // The file's own failure is the one to tell: it stopped the decoding.
        if (!file.Failed() && !decoded) outcome_.entry = decoded;
        if (!decoded) file.Discard();
        if (decoded && file.Commit()) outcome_.anyWritten = true;
        else if (outcome_.entry.Ok()) outcome_.failedOutputs.push_back({file.Path(), file.Reason()});
        if (!outcome_.Done()) outcome_.bytesAlreadyWritten = file.BytesWritten();
        return;
    }
    EntryBuffer data;
    Status decoded = archive_.Decode(info_, storedOffset_, data);
    if (!decoded) {
        outcome_.entry = decoded;
        return;
    }
    handler_ = CreateHandler(info_, std::move(data), means_.layouts);
    if (!handler_) {
        outcome_.entry = Status::Failure("no handler for this image format");
        return;
    }
    handler_->SetDestination(destination);
    const KindSet effective = EffectiveKinds(*handler_, kinds_);
    ExportEach(*handler_, path_, effective.Without(ExportKind::Database), nullptr, outcome_);
    if (effective.Has(ExportKind::Database)) handler_->PrepareDatabase(path_);
    else handler_.reset();
}

EntryOutcome EntryJob::Finish() {
    // The Database kind comes after every kind but Png, which no handler
    // that writes to the database has: the outputs keep their order.
    if (handler_) {
        ExportEach(*handler_, path_, ExportKind::Database, means_.database, outcome_);
        handler_.reset();
    }
    return std::move(outcome_);
}

EntryOutcome ExtractEntry(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath, KindSet kinds,
                          const RunMeans& means) {
    FDBEntryInfo info;
    uint64_t storedOffset = 0;
    if (!archive.ReadEntryInfo(entryIndex, info, storedOffset)) {
        EntryOutcome outcome;
        outcome.entry = Status::Failure(archive.FailureReason());
        return outcome;
    }
    EntryJob job(archive, info, storedOffset, platform::NativePath(outputPath), kinds, means);
    job.Work();
    return job.Finish();
}

}  // namespace arkvane
