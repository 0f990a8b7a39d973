// The read floor: a whole file read with plain read() into one reused buffer
// (64 KiB unless given in KiB), nothing computed. Prints the byte count so
// that a short read shows.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: read_floor FILE [BLOCK_KIB]\n");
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
    unsigned long long total = 0;
    for (;;) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            std::perror(argv[1]);
            return 1;
        }
        if (got == 0) break;
        total += static_cast<unsigned long long>(got);
    }
    close(fd);
    std::printf("%llu\n", total);
    return 0;
}
