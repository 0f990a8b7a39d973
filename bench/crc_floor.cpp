// The floor of a checksum listing: zlib's crc32 over a whole file read with
// plain read() in large blocks (64 KiB unless given in KiB; blocks that fit
// the processor's cache make the floor lowest). Prints the checksum so the
// work cannot be skipped.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace arkvane {

int Run(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: crc_floor FILE [BLOCK_KIB]\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    size_t block = argc == 3 ? size_t(std::atol(argv[2])) << 10 : size_t(64) << 10;
    if (block == 0) return 2;
    std::vector<unsigned char> buffer(block);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            std::perror(argv[1]);
            return 1;
        }
        if (got == 0) break;
        crc = crc32(crc, buffer.data(), uInt(got));
    }
    close(fd);
    std::printf("%08lx\n", crc);
    return 0;
}

}  // namespace arkvane

int main(int argc, char** argv) { return arkvane::Run(argc, argv); }
