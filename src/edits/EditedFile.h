#pragma once
// An edited file read whole, to be written back into an entry.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Status.h"

namespace arkvane {

// exists is false, and the result success, when there is no file at the
// path; a directory or a file that cannot be read is a failure.
Status ReadEditedFile(const std::string& path, std::string& bytes, bool& exists);
Status ReadEditedFile(const std::string& path, std::vector<uint8_t>& bytes, bool& exists);

// The same, opened to be read a piece at a time.
Status OpenEditedFile(const std::string& path, std::ifstream& file, bool& exists);

}  // namespace arkvane
