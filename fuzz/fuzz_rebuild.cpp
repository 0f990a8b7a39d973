// A rebuild, through the real driver, of a one-entry archive whose edited
// file is arbitrary bytes. An input is one byte choosing the kind of entry
// and file, the entry's image info (pixel format, width, height as 16-bit
// little-endian, mip count; read for every kind) and the file's bytes.
// Kinds 0 to 3 are the image files (TGA, DDS, BMP, PNG); the kinds of
// tables and string tables follow from 4 (none yet). Checked besides:
//   a run writes NEW (exit code 0) or refuses (1) and leaves no NEW then,
//     and never leaves a temporary file;
//   a NEW that was written holds one entry that decodes, and extracting it
//     and rebuilding from that file again copies it unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "cli/ProgramOptions.h"
#include "cli/Rebuild.h"
#include "fixture/FixtureWriter.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace {

const char* const kImageNames[] = {"img\\e.tga", "img\\e.dds", "img\\e.bmp", "img\\e.png"};
constexpr uint8_t kImageKinds = 4;

int Rebuild(const std::string& archive, const std::string& newPath) {
    programOptions = ProgramOptions();
    const std::string output = fuzz::OutputFolder();
    const char* const args[] = {"", "--rebuild", newPath.c_str(), "-o", output.c_str(), "*", archive.c_str()};
    if (!programOptions.Parse(int(sizeof args / sizeof args[0]), args)) std::abort();
    RunState run;
    return RunRebuild(run, RebuildOptionsOf(programOptions));
}

bool TemporaryLeft() {
    for (const auto& item : fuzz::fs::directory_iterator(fuzz::ScratchFolder()))
        if (item.path().filename().string().compare(0, 9, ".arkvane-") == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The report lines would only slow the search down; standard error
    // keeps the refusals and the fuzzer's own reports.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Parts parts(data, size);
    const uint8_t kind = parts.Byte();
    fixture::ImageInfo image;
    image.pixelFormat = parts.Byte();
    image.width = parts.Byte() | uint32_t(parts.Byte()) << 8;
    image.height = parts.Byte() | uint32_t(parts.Byte()) << 8;
    image.mipCount = parts.Byte();
    const std::vector<uint8_t> file = parts.Rest();
    if (kind >= kImageKinds) return 0;

    const std::string name = kImageNames[kind];
    fixture::ArchiveBuilder builder;
    builder.AddImage(name, fixture::Bytes(64, 0x5A), image, kind % 2 ? fixture::Zlib : fixture::Stored);
    const std::string archive = fuzz::ScratchFolder() + "/old.fdb";
    const std::string newPath = fuzz::ScratchFolder() + "/new.fdb";
    std::remove(newPath.c_str());
    if (!fuzz::WriteBytes(archive, builder.Build().data(), builder.Build().size())) std::abort();
    fuzz::fs::create_directories(fuzz::OutputFolder() + "/img");
    const std::string edited = fuzz::OutputFolder() + "/img/e" + name.substr(name.size() - 4);
    if (!fuzz::WriteBytes(edited, file.data(), file.size())) std::abort();

    const int code = Rebuild(archive, newPath);
    if ((code != 0 && code != 1) || TemporaryLeft()) std::abort();
    const bool written = fuzz::fs::exists(newPath);
    if (written != (code == 0)) std::abort();
    if (written) {
        FDBArchive fresh(newPath);
        EntryBuffer content;
        uint32_t length = 0;
        FDBEntryInfo info;
        if (fresh.EntryCount() != 1 || fresh.ReadEntryData(0, content, length, &info) != 0) std::abort();
        // What extraction writes of the new entry reads back as that entry.
        std::unique_ptr<FDBFile> handler = CreateHandler(info, std::move(content));
        fuzz::EmptyOutputFolder();
        fuzz::fs::create_directories(fuzz::OutputFolder() + "/img");
        if (handler && handler->WriteRaw(edited)) {
            const std::string again = fuzz::ScratchFolder() + "/again.fdb";
            if (Rebuild(newPath, again) != 0) std::abort();
            FDBArchive copied(again);
            uint32_t before = 0, after = 0;
            if (!fresh.EntryCRC(0, before) || !copied.EntryCRC(0, after) || before != after) std::abort();
        }
    }
    fuzz::EmptyOutputFolder();
    return 0;
}

}  // namespace arkvane
