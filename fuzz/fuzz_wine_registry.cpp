// A Wine registry hive of arbitrary bytes as the prefix's system.reg: the
// game directory is looked up in it and mapped through the prefix's drive
// links, which both lead into the prefix's own drive_c.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "platform/WineRegistry.h"

namespace arkvane {

namespace {

const std::string& Prefix() {
    static const std::string prefix = [] {
        std::string path = fuzz::ScratchFolder() + "/prefix";
        std::filesystem::create_directories(path + "/drive_c");
        std::filesystem::create_directories(path + "/dosdevices");
        std::filesystem::create_directory_symlink("../drive_c", path + "/dosdevices/c:");
        std::filesystem::create_directory_symlink("../drive_c", path + "/dosdevices/z:");
        return path;
    }();
    return prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string driveC = std::filesystem::canonical(Prefix() + "/drive_c").string();
    if (!fuzz::WriteBytes(Prefix() + "/system.reg", data, size)) std::abort();
    std::string directory = ReadWineGameDirectory(Prefix());
    // Every mapped path lies on one of the prefix's drives.
    if (!directory.empty() && directory.compare(0, driveC.size(), driveC) != 0) std::abort();
    return 0;
}

}  // namespace arkvane
