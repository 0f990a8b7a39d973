// The CRC-32 of Boost.CRC, zlib, libdeflate and ISA-L over one large buffer
// in memory, and zlib's inflate against libdeflate's and ISA-L's whole-buffer
// decoding of one text-like stream into a buffer of the known size. Each pair is checked
// to agree before anything is timed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef ARKVANE_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef ARKVANE_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace arkvane {

namespace {

// Steps a 64-bit linear congruential generator, wrapping modulo 2^64, and returns the new state.
// Callers shift the result right because the low bits of such a generator repeat after short
// periods. With the fixed seeds below, each run gets the same data.
uint64_t NextState(uint64_t& state) { return state = state * 6364136223846793005ULL + 1442695040888963407ULL; }

const std::vector<unsigned char>& Buffer() {
    // Built on the first call and kept until exit. Agree() makes that first call, so filling the
    // 256 MiB stays out of the timings.
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> bytes(256u << 20);
        uint64_t state = 12345;
        for (unsigned char& b : bytes) b = (unsigned char)(NextState(state) >> 56);
        return bytes;
    }();
    return buffer;
}

// 64 MiB of words and numbers, about as compressible as the game's scripts.
const std::vector<unsigned char>& Text() {
    static const std::vector<unsigned char> text = [] {
        static const char* const words[] = {"quest", "item", "npc", "zone", "spell", "guild", "mount", "rune"};
        std::string s;
        uint64_t state = 6789;
        while (s.size() < (64u << 20)) {
            // The top three bits give an index from 0 to 7, exactly the eight words; a change to
            // the list's length needs another shift.
            s += words[NextState(state) >> 61];
            // Two bits are zero about one time in four. Then a 17-bit number, at most 131071, and
            // a line break follow the word, as in "quest=131071"; otherwise a space does.
            s += (NextState(state) >> 62) == 0 ? "=" + std::to_string(NextState(state) >> 47) + "\n" : " ";
        }
        // The last append can overshoot, so the text is cut to exactly 64 MiB, the size the
        // decoders' output buffers take.
        s.resize(64u << 20);
        return std::vector<unsigned char>(s.begin(), s.end());
    }();
    return text;
}

const std::vector<unsigned char>& Packed() {
    static const std::vector<unsigned char> packed = [] {
        // size is the room available when compress2 is called and the stream's real length
        // afterwards, hence the second resize.
        uLongf size = compressBound(uLong(Text().size()));
        std::vector<unsigned char> out(size);
        if (compress2(out.data(), &size, Text().data(), uLong(Text().size()), Z_DEFAULT_COMPRESSION) != Z_OK) std::abort();
        out.resize(size);
        return out;
    }();
    return packed;
}

uint32_t ZlibCrc(const std::vector<unsigned char>& bytes) {
    // Given a null pointer, crc32 returns its starting value, which the loop then carries from
    // piece to piece.
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes a 32-bit length: feed it in 1 GiB pieces at most.
    for (size_t at = 0; at < bytes.size(); at += 1u << 30) {
        // The 256 MiB buffer is a single piece; 2.5 GiB would go in as 1, 1 and 0.5 GiB.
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

bool ZlibInflate(std::vector<unsigned char>& out) {
    // Zeroed fields make inflateInit use zlib's default allocator.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(Packed().data());
    stream.avail_in = uInt(Packed().size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    int status = inflate(&stream, Z_NO_FLUSH);
    inflateEnd(&stream);
    // Z_STREAM_END means the stream ended and its Adler-32 matched; no room left over means the
    // output has exactly the expected length.
    return status == Z_STREAM_END && stream.avail_out == 0;
}

// One CRC-32 over the whole buffer per iteration.
void TimeCrc(benchmark::State& state, uint32_t (*crc)(const std::vector<unsigned char>&)) {
    // Fetched before the loop, so only the checksum itself is timed.
    const auto& bytes = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(crc(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_ZlibCrc32(benchmark::State& state) { TimeCrc(state, ZlibCrc); }

void BM_BoostCrc32(benchmark::State& state) { TimeCrc(state, BoostCrc); }

void BM_ZlibInflate(benchmark::State& state) {
    std::vector<unsigned char> out(Text().size());
    for (auto _ : state)
        if (!ZlibInflate(out)) state.SkipWithError("inflate failed");
    // Throughput counts decoded bytes, not compressed ones, in all the inflate benchmarks, so
    // their rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// Registration runs before main, but nothing is timed until Run has passed Agree().
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BoostCrc32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef ARKVANE_HAVE_LIBDEFLATE
uint32_t LibdeflateCrc(const std::vector<unsigned char>& bytes) {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

bool LibdeflateInflate(libdeflate_decompressor* d, std::vector<unsigned char>& out) {
    // With a null pointer for the actual size, libdeflate reports success only if the output is
    // filled exactly.
    return libdeflate_zlib_decompress(d, Packed().data(), Packed().size(), out.data(), out.size(), nullptr) ==
           LIBDEFLATE_SUCCESS;
}

void BM_LibdeflateCrc32(benchmark::State& state) { TimeCrc(state, LibdeflateCrc); }

void BM_LibdeflateInflate(benchmark::State& state) {
    std::vector<unsigned char> out(Text().size());
    // One decompressor serves all iterations, which keeps its allocation out of the timing.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state)
        if (!LibdeflateInflate(d, out)) state.SkipWithError("decompression failed");
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

BENCHMARK(BM_LibdeflateCrc32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibdeflateInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

#ifdef ARKVANE_HAVE_ISAL
uint32_t IsalCrc(const std::vector<unsigned char>& bytes) { return crc32_gzip_refl(0, bytes.data(), bytes.size()); }

bool IsalInflate(std::vector<unsigned char>& out) {
    inflate_state stream;
    isal_inflate_init(&stream);
    // Tells ISA-L to expect a zlib header and trailer rather than raw deflate. It must follow
    // isal_inflate_init, which resets the field.
    stream.crc_flag = ISAL_ZLIB;
    stream.next_in = const_cast<uint8_t*>(Packed().data());
    stream.avail_in = uint32_t(Packed().size());
    stream.next_out = out.data();
    stream.avail_out = uint32_t(out.size());
    return isal_inflate_stateless(&stream) == ISAL_DECOMP_OK && stream.avail_out == 0;
}

void BM_IsalCrc32(benchmark::State& state) { TimeCrc(state, IsalCrc); }

void BM_IsalInflate(benchmark::State& state) {
    std::vector<unsigned char> out(Text().size());
    for (auto _ : state)
        if (!IsalInflate(out)) state.SkipWithError("decompression failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

BENCHMARK(BM_IsalCrc32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IsalInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

// Comparing different results would be meaningless.
bool Agree() {
    // zlib's checksum is the reference the other libraries are held to.
    uint32_t zlibCrc = ZlibCrc(Buffer());
    if (zlibCrc != BoostCrc(Buffer())) return false;
    std::vector<unsigned char> out(Text().size());
    if (!ZlibInflate(out) || out != Text()) return false;
#ifdef ARKVANE_HAVE_LIBDEFLATE
    if (zlibCrc != LibdeflateCrc(Buffer())) return false;
    // Wipes zlib's decoded text, so that a decoder that wrote nothing could not pass on leftovers.
    std::fill(out.begin(), out.end(), 0);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // The result is kept rather than returned at once, so the decompressor is freed on success and
    // failure alike.
    bool same = d && LibdeflateInflate(d, out) && out == Text();
    libdeflate_free_decompressor(d);
    if (!same) return false;
#endif
#ifdef ARKVANE_HAVE_ISAL
    if (zlibCrc != IsalCrc(Buffer())) return false;
    std::fill(out.begin(), out.end(), 0);
    if (!IsalInflate(out) || out != Text()) return false;
#endif
    return true;
}

}  // namespace

int Run(int argc, char** argv) {
    if (!Agree()) {
        std::fprintf(stderr, "the checksums or the decoded streams disagree\n");
        return 1;
    }
    // Takes the library's own flags out of argv, so it has to come before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace arkvane

int main(int argc, char** argv) { return arkvane::Run(argc, argv); }
