#include "handlers/FDBFileImage.h"

namespace arkvane {

FDBFileImage::FDBFileImage(const FDBEntryInfo& info, EntryBuffer data)
    : FDBFile(info, std::move(data)), width(info.width), height(info.height) {}

bool FDBFileImagePNG::WriteRaw(const std::string& path) { return FDBFile::WriteRaw(path); }

}  // namespace arkvane
