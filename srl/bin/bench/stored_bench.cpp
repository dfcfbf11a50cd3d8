// The commit path's copy of records from the connection to the data file,
// and the header-data read that loading a store makes for every record:
// both through in-memory readers and writers, so that only our own work is
// measured. A plain copy of the same bytes runs beside the record copy as
// the floor it can reach.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "srl/bin/srl_bin_stored.h"
#include "srl/bin/tests/stored_record_support.h"

namespace {

using trel::srl_bin_stored;

std::string stored_bench_record(std::size_t total, std::size_t ids)
{
    trel::testkit::stored_record_parts parts;
    for (std::size_t i = 0; i < ids; ++i)
        parts.ids.push_back(0x100 + i);
    parts.body = total - 100 - 8 * ids;
    return trel::testkit::stored_record_bytes(parts);
}

// Copies one record after another into a destination area, each at the
// position where the one before ended, as the store lays out a commit.
void copy_object_throughput(benchmark::State& state)
{
    const std::size_t total = std::size_t(state.range(0));
    const std::string record = stored_bench_record(total, total >= 1000 ? 8 : 0);
    const std::size_t area = std::max<std::size_t>(total * 16, 1 << 20);
    std::vector<char> destination(area + total);
    auto reader = [&](char* buffer, unsigned long length, unsigned long position) -> long {
        std::memcpy(buffer, record.data() + position, length);
        return long(length);
    };
    auto writer = [&](const char* buffer, unsigned long length, unsigned long position) -> long {
        std::memcpy(destination.data() + position, buffer, length);
        return long(length);
    };
    const srl_bin_stored::reader read = reader;
    const srl_bin_stored::writer write = writer;
    std::uint64_t dst = 0;
    for (auto _ : state) {
        srl_bin_stored::id_list referred;
        trel::object_meta meta;
        if (dst + total > area)
            dst = 0;
        srl_bin_stored::copy_object(0, read, dst, write, &referred, meta, false);
        dst += total;
        benchmark::DoNotOptimize(referred.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(total));
}
BENCHMARK(copy_object_throughput)->Arg(100)->Arg(4096)->Arg(1 << 20);

// The floor: the same bytes moved by one memcpy per record.
void copy_plain_memcpy(benchmark::State& state)
{
    const std::size_t total = std::size_t(state.range(0));
    const std::string record = stored_bench_record(total, 0);
    const std::size_t area = std::max<std::size_t>(total * 16, 1 << 20);
    std::vector<char> destination(area + total);
    std::uint64_t dst = 0;
    for (auto _ : state) {
        if (dst + total > area)
            dst = 0;
        std::memcpy(destination.data() + dst, record.data(), total);
        dst += total;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(total));
}
BENCHMARK(copy_plain_memcpy)->Arg(100)->Arg(4096)->Arg(1 << 20);

// Header data and referred ids of one stored record, reading up to its
// body as the store does at start-up.
void read_meta_data_records(benchmark::State& state)
{
    const std::size_t ids = std::size_t(state.range(0));
    const std::string record = stored_bench_record(200 + 8 * ids, ids);
    const srl_bin_stored::reader read = [&](char* buffer, unsigned long length, unsigned long position) -> long {
        const std::size_t n = std::min<std::size_t>(length, record.size() - position);
        std::memcpy(buffer, record.data() + position, n);
        return long(n);
    };
    for (auto _ : state) {
        srl_bin_stored::id_list referred;
        trel::object_meta meta;
        srl_bin_stored::read_meta_data(0, 96 + 8 * ids, read, &referred, meta);
        benchmark::DoNotOptimize(referred.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(read_meta_data_records)->Arg(0)->Arg(16);

} // namespace
BENCHMARK_MAIN();
