// Reading records of a data file: through the shared map (no system call, no
// copy into the caller's buffer beyond the stream's own) against one
// positional read per record; and positional writes of index-file blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/rmm_wunbuf_file.h"
#include "platform/unbuffered_file.h"
#include "testing/temp_dir.h"

namespace {

constexpr std::int64_t file_size = 64 << 20;

// The directory is declared before the file, so it exists when the file is constructed and is
// destroyed only after the file is closed.
struct data_file {
    trel::testkit::temp_dir tmp;
    trel::rmm_wunbuf_file file{trel::filepath(tmp / "store"), std::uint64_t(file_size)};
    std::vector<std::int64_t> offsets;

    explicit data_file(std::int64_t record) {
        std::vector<char> chunk(1 << 20, 'r');
        // Writes the full 64 MiB in 1 MiB chunks, so later reads find written data rather than
        // holes.
        for (std::int64_t at = 0; at < file_size; at += std::int64_t(chunk.size()))
            file.pwrite(chunk.data(), std::streamsize(chunk.size()), at);
        // The fixed seed gives both read benchmarks the same offsets for a given record size,
        // which keeps their results comparable.
        std::mt19937_64 rng(42);
        // The last slot still fits a whole record: with 4096-byte records there are 16384 slots,
        // and slot 16383 starts at 67104768 and ends exactly at file_size.
        std::uniform_int_distribution<std::int64_t> pick(0, file_size / record - 1);
        for (int i = 0; i < 4096; ++i)
            offsets.push_back(pick(rng) * record);
    }
};

void BM_ReadRecordThroughMap(benchmark::State& state) {
    const std::int64_t record = state.range(0);
    // Built before the timed loop, so filling the file is not measured.
    data_file f(record);
    std::vector<char> buf(static_cast<std::size_t>(record));
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 4096 offsets; it works only while their count is a
        // power of two matching it.
        f.file.rbegin(f.offsets[i++ & 4095]).read(buf.data(), record);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * record);
}
BENCHMARK(BM_ReadRecordThroughMap)->Arg(64)->Arg(1024)->Arg(4096)->Arg(65536);

void BM_ReadRecordWithPread(benchmark::State& state) {
    const std::int64_t record = state.range(0);
    data_file f(record);
    std::vector<char> buf(static_cast<std::size_t>(record));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.file.pread(buf.data(), record, f.offsets[i++ & 4095]));
    }
    state.SetBytesProcessed(state.iterations() * record);
}
BENCHMARK(BM_ReadRecordWithPread)->Arg(64)->Arg(1024)->Arg(4096)->Arg(65536);

void BM_UnbufferedPwriteBlock(benchmark::State& state) {
    const std::int64_t block = state.range(0);
    trel::testkit::temp_dir tmp;
    trel::unbuffered_file file(trel::filepath(tmp / "index"));
    std::vector<char> buf(static_cast<std::size_t>(block), 'b');
    std::mt19937_64 rng(7);
    // Writes stay within 4096 block slots, so 4096-byte blocks reach at most 16 MiB. Slots are
    // drawn inside the timed loop, so that small cost is included.
    std::uniform_int_distribution<std::int64_t> pick(0, 4095);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.pwrite(buf.data(), block, pick(rng) * block));
    state.SetBytesProcessed(state.iterations() * block);
}
BENCHMARK(BM_UnbufferedPwriteBlock)->Arg(64)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
