/*
 * Reads a whole file into the caller's string or byte vector, telling a missing file (success,
 * exists false) from one that cannot be read (a failure).
 */
#include "edits/EditedFile.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <iterator>

namespace arkvane {

Status OpenEditedFile(const std::string& path, std::ifstream& file, bool& exists) {
    boost::system::error_code error;
    boost::filesystem::file_status status = boost::filesystem::status(path, error);
    exists = boost::filesystem::exists(status);
    if (!exists) return Status();
    // Tested before opening, since on some platforms a directory opens as a stream and fails only
    // when read.
    if (boost::filesystem::is_directory(status)) return Status::Failure("is a directory, not a file");
    file.open(path, std::ios::binary);
    if (!file) return Status::Failure("cannot be opened for reading");
    return Status();
}

namespace {

// Into the one buffer the caller keeps: a large file is never held twice.
template <typename Bytes>
Status ReadInto(const std::string& path, Bytes& bytes, bool& exists) {
    // Cleared first, so a missing file leaves no bytes of an earlier read.
    bytes.clear();
    std::ifstream file;
    Status opened = OpenEditedFile(path, file, exists);
    if (!opened || !exists) return opened;
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size > 0) {
        bytes.resize(size_t(size));
        file.read(reinterpret_cast<char*>(&bytes[0]), size);
        if (file.gcount() != size) return Status::Failure("cannot be read completely");
    } else {
        // Reached with size 0 or, where seeking fails as on a pipe, -1; the iterators read the
        // stream's buffer directly, so a failbit does not stop them.
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Not fail(), which a failed seek alone would set.
    if (file.bad()) return Status::Failure("cannot be read");
    return Status();
}

}  // namespace

Status ReadEditedFile(const std::string& path, std::string& bytes, bool& exists) {
    return ReadInto(path, bytes, exists);
}

Status ReadEditedFile(const std::string& path, std::vector<uint8_t>& bytes, bool& exists) {
    return ReadInto(path, bytes, exists);
}

}  // namespace arkvane
