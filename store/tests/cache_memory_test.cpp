// A long run of updates with readers coming and going keeps the versions
// the store holds, and the process's resident memory, bounded.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "store/tests/cache_test_support.h"

namespace {

using namespace trel;
using namespace trel::testkit;

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST(CacheMemory, VersionListsAreTrimmedWhileReadersComeAndGo)
{
    constexpr std::uint64_t objects = 1000;
    constexpr int per_tx = 100;
    constexpr int transactions = 1000; // 100,000 updates; the benchmark runs 10^6
    store_fixture f;
    f.cache->data_limit(1 << 26);
    std::atomic<bool> running{true};
    std::thread reader;
    session_in w(f.cache);
    std::vector<std::int32_t> version(objects + 1, 0);
    long rss_after_first = 0;
    std::uint64_t most_held = 0;
    for (int tx = 0; tx < transactions; ++tx) {
        std::vector<std::uint64_t> ids;
        std::vector<std::string> records;
        for (int i = 0; i < per_tx; ++i) {
            const std::uint64_t id = 1 + (std::uint64_t(tx) * per_tx + std::uint64_t(i)) % objects;
            ids.push_back(id);
        }
        std::sort(ids.begin(), ids.end());
        for (std::uint64_t id : ids)
            records.push_back(record_of(id, ++version[id], tx));
        commit_records(*f.cache, w.s, ids, records);
        if (tx == 10) // every object exists from here on
            reader = std::thread([&] {
                while (running) {
                    session_in s(f.cache);
                    read_records(*f.cache, s.s, {1, 500, 999});
                }
            });
        if (tx == 20)
            rss_after_first = resident_kib();
        if (tx > 20)
            most_held = std::max(most_held, f.cache->versions_held());
    }
    running = false;
    reader.join();
    const long rss_end = resident_kib();
    std::printf("versions held at most %llu for %llu objects; resident %ld KiB after 20 transactions, %ld KiB at "
                "the end\n",
                static_cast<unsigned long long>(most_held), static_cast<unsigned long long>(objects), rss_after_first,
                rss_end);
    // Without trimming 100,000 versions would be held.
    EXPECT_LT(most_held, 4 * objects + 2048);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer keeps freed memory aside, so only a plain build
    // shows what the store holds.
    EXPECT_LT(rss_end - rss_after_first, 64 * 1024) << "resident memory grew by more than 64 MiB";
#endif
}

} // namespace
