/*
 * Decides from the recorded sizes, method and checksum alone whether an entry changed, without
 * reading its content, and names the outcome.
 */
#include "compare/EntryDiff.h"

namespace arkvane {

const char* EntryChangeWord(EntryChange change) {
    switch (change) {
        case EntryChange::Added: return "added";
        case EntryChange::Removed: return "removed";
        case EntryChange::Changed: return "changed";
        case EntryChange::Unchanged: return "unchanged";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

EntryChange CompareEntries(const VersionEntry& old, const VersionEntry& fresh) {
    // One difference is enough: equal checksums with another storedSize still count as changed.
    const bool same = old.storedSize == fresh.storedSize && old.unpackedSize == fresh.unpackedSize &&
                      old.compression == fresh.compression && old.crc == fresh.crc;
    return same ? EntryChange::Unchanged : EntryChange::Changed;
}

}  // namespace arkvane
