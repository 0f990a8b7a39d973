#include "support/Entries.h"

#include <algorithm>

namespace arkvane {

namespace testing_support {

std::unique_ptr<FDBFile> MakeHandler(const std::string& name, const fixture::Bytes& content, uint32_t type) {
    FDBEntryInfo info;
    info.name = name.c_str();
    info.type = type;
    info.unpackedSize = uint32_t(content.size());
    EntryBuffer data(new uint8_t[content.size()]);
    std::copy(content.begin(), content.end(), data.get());
    return CreateHandler(info, std::move(data));
}

}  // namespace testing_support

}  // namespace arkvane
