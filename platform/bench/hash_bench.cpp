// Throughput of the two hashes: SHA-256 (serializer ids, password checks)
// and MurmurHash3 x64 128 (transaction-index record checksums).
#include "platform/murmurhash3.h"
#include "platform/sha256.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Fills the buffer with a fixed pattern, so each run hashes the same bytes. The cast keeps the
// value modulo 256: 17, 148, then 279 - 256 = 23.
std::vector<unsigned char> message(std::size_t size) {
    std::vector<unsigned char> m(size);
    for (std::size_t i = 0; i < size; ++i)
        m[i] = static_cast<unsigned char>(i * 131 + 17);
    return m;
}

void BM_Sha256(benchmark::State& state) {
    // Built before the loop, so filling the message is not timed.
    const auto m = message(static_cast<std::size_t>(state.range(0)));
    unsigned char out[32];
    trel::sha256 hash;
    for (auto _ : state) {
        hash(m.data(), m.size(), out);
        // Keeps the compiler from dropping a digest that nothing else reads.
        benchmark::DoNotOptimize(out);
    }
    // Turns the time into throughput: 1000 iterations at 4096 bytes report 4096000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha256Append(benchmark::State& state) {
    const auto m = message(static_cast<std::size_t>(state.range(0)));
    unsigned char chain[32] = {};
    trel::sha256 hash;
    for (auto _ : state) {
        // chain is zeroed once before the loop and not reset between calls, so whatever one call
        // leaves there is what the next one finds.
        hash.append(m.data(), m.size(), chain);
        benchmark::DoNotOptimize(chain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_MurmurHash3_x64_128(benchmark::State& state) {
    const auto m = message(static_cast<std::size_t>(state.range(0)));
    std::uint64_t out[2];
    for (auto _ : state) {
        // The length is cast to int; the largest size set in sizes(), 1048576, fits.
        trel::MurmurHash3_x64_128(m.data(), static_cast<int>(m.size()), 0, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_MurmurHash3_x86_32(benchmark::State& state) {
    const auto m = message(static_cast<std::size_t>(state.range(0)));
    std::uint32_t out;
    for (auto _ : state) {
        trel::MurmurHash3_x86_32(m.data(), static_cast<int>(m.size()), 0, &out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
    // Gives 64, 4096 and 1048576 bytes; state.range(0) delivers one of them per run.
    b->Arg(64)->Arg(4 << 10)->Arg(1 << 20);
}

BENCHMARK(BM_Sha256)->Apply(sizes);
BENCHMARK(BM_Sha256Append)->Apply(sizes);
BENCHMARK(BM_MurmurHash3_x64_128)->Apply(sizes);
BENCHMARK(BM_MurmurHash3_x86_32)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
