#pragma once
// Writes an FDB archive, the reader's twin: the header, the index and the
// names, then each entry's block in entry order. The file is written under a
// temporary name beside its final one and renamed into place only when
// complete, so the final name may be the archive the blocks are copied from.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/FDBArchive.h"
#include "platform/SafeFile.h"
#include "platform/Status.h"

namespace arkvane {

// Why an archive cannot be written: its offsets and sizes are 32-bit fields.
extern const char kArchiveTooLarge[];

class ArchiveWriter {
public:
    // Creates the temporary beside path for an archive of these entries,
    // named in this order. An interrupt of the process removes it.
    Status Begin(const std::string& path, const std::vector<std::string>& names);

    // The entry's index record as stored; its offset is replaced by where
    // the entry's block is written. Zero when never set.
    void SetIndexRecord(uint32_t entry, const uint8_t* record);

    // The entry's block copied as it is: length bytes at offset in source.
    // Entries that named one block in source share one block here too.
    Status CopyBlock(uint32_t entry, std::FILE* source, uint64_t offset, uint32_t length);

    // A new block: the header words of info (its block length worked out
    // here), the extra header bytes, the image info for an image entry, and
    // the stored bytes. The caller has set the sizes and the method.
    Status WriteBlock(uint32_t entry, const FDBEntryInfo& info, const std::vector<uint8_t>& extra,
                      const uint8_t* stored, size_t storedLength);

    // Writes the header, index and names and closes the file, which keeps
    // its temporary name; Commit renames it into place.
    Status Finish();
    Status Commit();
    // Removes the temporary; a file at the final name stays as it was.
    void Discard();

private:
    Status Fail(Status failure);
    // The next block's offset, checked against the 32-bit field.
    Status Place(uint32_t entry, uint64_t blockLength);

    platform::PendingFile file_;
    std::vector<uint8_t> index_;    // the index records, in entry order
    std::vector<std::string> names_;
    uint64_t headSize_ = 0;
    uint64_t end_ = 0;              // where the next block goes
    std::unordered_map<uint64_t, uint32_t> copiedBlocks_;   // source offset -> offset here
    bool failed_ = false;
};

}  // namespace arkvane
