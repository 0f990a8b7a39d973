#pragma once
// An edited file read whole, to be written back into an entry.
#include <string>

#include "platform/Status.h"

namespace arkvane {

// exists is false, and the result success, when there is no file at the
// path; a directory or a file that cannot be read is a failure.
Status ReadEditedFile(const std::string& path, std::string& bytes, bool& exists);

}  // namespace arkvane
