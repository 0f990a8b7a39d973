#include "compare/EntryDiff.h"

namespace arkvane {

EntryChange CompareEntries(const VersionEntry& old, const VersionEntry& fresh) {
    const bool same = old.storedSize == fresh.storedSize && old.unpackedSize == fresh.unpackedSize &&
                      old.compression == fresh.compression && old.crc == fresh.crc;
    return same ? EntryChange::Unchanged : EntryChange::Changed;
}

}  // namespace arkvane
