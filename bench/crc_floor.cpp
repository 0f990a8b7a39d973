// The floor of a checksum listing: zlib's crc32 over a whole file read with
// plain read() in large blocks. Prints the checksum so the work cannot be
// skipped.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: crc_floor FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> buffer(1 << 20);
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
