#pragma once
// The one rule for which entry names may become files: extraction, the
// rebuild's added files and anything else that turns a stored name into a
// path below a folder ask it.
#include <string>

namespace arkvane {

// Why a name is not written: it could lead outside the output directory
// (absolute, with a drive, or with a ".." component), names no file (empty,
// or ending in a separator or "."), or holds a component the file system
// reserves (platform::IsReservedName). Null for a name that is safe.
const char* UnsafeNameReason(const std::string& name);
bool IsSafeEntryName(const std::string& name);

}  // namespace arkvane
