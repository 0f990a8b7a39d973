// Writes an archive of redux entries for whole runs of a build against the
// stand-in runtime: a plain entry, two decodes (a bare entry and an image,
// whose handler completes the image file), and one the runtime fails.
//   mock_redux_archive OUTPUT.fdb
#include <cstdio>

#include "MockScript.h"
#include "fixture/FixtureWriter.h"

int main(int argc, char** argv) {
    using namespace arkvane;
    if (argc != 2) {
        std::fprintf(stderr, "usage: mock_redux_archive OUTPUT.fdb\n");
        return 2;
    }
    // 64 x 64 pixels of 32 bits in one level: 16384 bytes, in several chunks.
    mock_redux::Script image;
    image.width = 64;
    image.height = 64;
    image.chunks = {{9000, 1}, {7284, 2}, {100, 3}};
    mock_redux::Script failing = image;
    failing.result = 1;

    fixture::ArchiveBuilder builder;
    builder.Add("plain.txt", fixture::ToBytes("plain\n"));
    builder.Add("redux\\bare.bin", image.Encode(), fixture::Redux).unpackedSize = 16384;
    builder.AddImage("redux\\icon.dds", image.Encode(), {4, 64, 64, 1}, fixture::Redux).unpackedSize = 16384;
    builder.Add("redux\\failing.bin", failing.Encode(), fixture::Redux).unpackedSize = 16384;
    return builder.WriteTo(argv[1]) ? 0 : 1;
}
