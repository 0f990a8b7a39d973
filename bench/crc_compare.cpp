// Boost.CRC against zlib's crc32 over one large buffer in memory: the two
// give the same standard CRC-32, and the listing uses the faster one.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace arkvane {

namespace {

const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> bytes(256u << 20);
        uint64_t state = 12345;
        for (unsigned char& b : bytes) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            b = (unsigned char)(state >> 56);
        }
        return bytes;
    }();
    return buffer;
}

uint32_t ZlibCrc(const std::vector<unsigned char>& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes a 32-bit length: feed it in 1 GiB pieces at most.
    for (size_t at = 0; at < bytes.size(); at += 1u << 30) {
        size_t piece = std::min<size_t>(bytes.size() - at, 1u << 30);
        crc = crc32(crc, bytes.data() + at, uInt(piece));
    }
    return uint32_t(crc);
}

uint32_t BoostCrc(const std::vector<unsigned char>& bytes) {
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& bytes = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(ZlibCrc(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_BoostCrc32(benchmark::State& state) {
    const auto& bytes = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(BoostCrc(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BoostCrc32)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int Run(int argc, char** argv) {
    // A comparison of two different checksums would be meaningless.
    if (ZlibCrc(Buffer()) != BoostCrc(Buffer())) {
        std::fprintf(stderr, "zlib and Boost.CRC disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace arkvane

int main(int argc, char** argv) { return arkvane::Run(argc, argv); }
