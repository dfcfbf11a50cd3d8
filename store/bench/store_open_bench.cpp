// Opening a database: loading a transaction index of 10^5 and 10^6 records
// (three objects each) against reading the same bytes sequentially into
// memory, with the read calls each takes. Prints the ratio.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "rfx/objects/default_object_model.h"
#include "store/DBStorageFile.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace {

using namespace trel;

// One generated database directory, with the byte length of its index for the plain read's
// reservation and the MB counter.
struct prepared {
    testkit::temp_dir tmp;
    std::uint64_t bytes = 0;
};

// Owns the directories until main deletes them, so a later benchmark finds the files an earlier
// one built.
std::map<long, prepared*>& files()
{
    static std::map<long, prepared*> m;
    return m;
}

// Builds the files on the first call for a record count and returns the same entry afterwards, so
// both benchmarks read identical bytes and generating them stays outside the timed loops.
prepared& index_of(long records)
{
    prepared*& p = files()[records];
    if (p == nullptr) {
        p = new prepared();
        std::ofstream out(p->tmp / "index.indx", std::ios::binary);
        std::ofstream(p->tmp / "store.tsf", std::ios::binary);
        for (long tx = 1; tx <= records; ++tx) {
            std::vector<index_item> r = tx_record::begin(std::uint64_t(tx), 3);
            for (int i = 1; i <= 3; ++i) {
                r[i].txid = std::uint64_t(tx);
                // Ids stay within 1 to 200000 and repeat across transactions: tx 1 gives 9, 10 and
                // 11.
                r[i].id = std::uint64_t(tx * 7 + i) % 200'000 + 1;
                // The 100-byte objects lie end to end without overlap: tx 1 takes 400, 500 and
                // 600, tx 2 starts at 700.
                r[i].pos = tx * 300 + i * 100;
                r[i].size = 100;
                r[i].ix_object = 96;
            }
            // Sealing comes after the three items hold their final values and before their bytes
            // are written.
            tx_record::seal(r);
            out.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size() * 48));
        }
        p->bytes = std::uint64_t(out.tellp());
    }
    return *p;
}

// Means keyed by record count. The library may run a benchmark several times while it settles the
// iteration count; plain assignment keeps the last run.
std::map<long, double> open_seconds, read_seconds;
std::map<long, double> open_reads, plain_reads;

void BM_OpenIndex(benchmark::State& state)
{
    prepared& p = index_of(state.range(0));
    default_object_model model;
    double total = 0;
    std::uint64_t reads = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        DBStorageFile f(directory(p.tmp.path()), model, 1 << 20);
        benchmark::DoNotOptimize(f.entry_count());
        // The clock is read while f is still open, so closing the store is not timed.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        reads = f.load_reads();
    }
    open_seconds[state.range(0)] = total / double(state.iterations());
    open_reads[state.range(0)] = double(reads);
    state.counters["read_calls"] = double(reads);
    state.counters["MB"] = double(p.bytes) / 1e6;
}

void BM_ReadSameBytes(benchmark::State& state)
{
    prepared& p = index_of(state.range(0));
    std::vector<char> buffer(1 << 20);
    double total = 0;
    std::uint64_t reads = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int fd = ::open((p.tmp / "index.indx").c_str(), O_RDONLY | O_CLOEXEC);
        // A fresh vector in each iteration keeps the cost of allocating the memory in the
        // measurement; the reservation avoids regrowth.
        std::vector<char> all;
        all.reserve(p.bytes);
        reads = 0;
        for (;;) {
            // The final read that returns 0 counts too: 2.5 MiB read in full 1 MiB pieces makes 4
            // calls.
            ++reads;
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            all.insert(all.end(), buffer.data(), buffer.data() + n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(all.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    read_seconds[state.range(0)] = total / double(state.iterations());
    plain_reads[state.range(0)] = double(reads);
    state.counters["read_calls"] = double(reads);
}

BENCHMARK(BM_OpenIndex)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSameBytes)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    trel::init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nopening a transaction index against reading its bytes into memory\n");
    // A command-line filter can leave out either benchmark; without the check, operator[] would
    // insert 0 and the ratio would divide by it.
    for (const auto& [n, s] : open_seconds)
        if (read_seconds.contains(n))
            std::printf("%9ld records: open %.1f ms (%.0f reads), plain read %.1f ms (%.0f reads), ratio %.2f\n", n,
                        s * 1e3, open_reads[n], read_seconds[n] * 1e3, plain_reads[n], s / read_seconds[n]);
    for (auto& [n, p] : files())
        delete p;
    return 0;
}
