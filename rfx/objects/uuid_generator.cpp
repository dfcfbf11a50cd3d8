#include "rfx/objects/uuid_generator.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <pthread.h>
#include <unistd.h>

namespace trel {

std::atomic<std::uint8_t> uuid_generator::_thread_unique_uuid_counter{0};
block_stamps uuid_generator::_stamps;
thread_local uuid_generator::thread_state uuid_generator::_uuid;

namespace {

// Where this process's block counter starts, and its pid hash: both made
// again in a child after fork, which would otherwise go on handing out its
// parent's ids. The random start keeps two processes whose pids hash alike
// from opening the same blocks in the same second.
std::atomic<std::uint8_t> counter_start{0};
std::atomic<int> cached_pid_hash{-1};
// Drawn once per program; a child mixes in its own pid, so it needs no
// system call but getpid in the fork handler.
std::atomic<std::uint64_t> seed{0};

std::uint8_t start_for(std::uint64_t s, std::int64_t pid)
{
    return static_cast<std::uint8_t>(((s ^ static_cast<std::uint64_t>(pid)) * 0x9E3779B97F4A7C15ULL) >> 56);
}

std::uint64_t clock_ns()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

constexpr std::uint64_t ns_per_second = 1'000'000'000;

} // namespace

std::optional<std::uint64_t> block_stamps::claim(std::uint8_t c, std::uint64_t now)
{
    auto& slot = _last[c];
    std::uint64_t last = slot.load(std::memory_order_relaxed);
    for (;;) {
        if (last != 0 && last - 1 == now)
            return std::nullopt;
        const std::uint64_t t = (last != 0 && last - 1 > now) ? last : now;
        if (slot.compare_exchange_weak(last, t + 1, std::memory_order_relaxed))
            return t;
    }
}

std::uint8_t uuid_generator::hash_pid(std::int64_t pid)
{
    const auto bytes = static_cast<std::uint64_t>(pid);
    std::uint8_t h = static_cast<std::uint8_t>(bytes);
    for (unsigned i = 1; i < 8; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes >> (8 * i));
        h = static_cast<std::uint8_t>(h ^ static_cast<std::uint8_t>(b + (h << 6) + (h >> 2) + 233));
    }
    return h;
}

std::uint8_t uuid_generator::pid_hash()
{
    int h = cached_pid_hash.load(std::memory_order_relaxed);
    if (h < 0) {
        h = hash_pid(::getpid());
        cached_pid_hash.store(h, std::memory_order_relaxed);
    }
    return static_cast<std::uint8_t>(h);
}

void uuid_generator::start_process()
{
    const pid_t pid = ::getpid();
    cached_pid_hash.store(hash_pid(pid), std::memory_order_relaxed);
    counter_start.store(start_for(seed.load(std::memory_order_relaxed), pid), std::memory_order_relaxed);
    _uuid = thread_state{};
}

void uuid_generator::prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::random_device device;
        seed.store((std::uint64_t(device()) << 32) | device(), std::memory_order_relaxed);
        start_process();
        ::pthread_atfork(nullptr, nullptr, [] { start_process(); });
    });
}

std::uint64_t uuid_generator::open_block()
{
    prepare();
    const auto c = static_cast<std::uint8_t>(_thread_unique_uuid_counter.fetch_add(1, std::memory_order_relaxed) +
                                             counter_start.load(std::memory_order_relaxed));
    // Ids must never repeat: when this counter value already opened a block
    // in the current second, wait for the next second.
    for (;;) {
        const std::uint64_t ns = clock_ns();
        if (auto t = _stamps.claim(c, ns / ns_per_second)) {
            return (std::uint64_t(pid_hash()) << 56) | (std::uint64_t(c) << 48) |
                   ((*t << position_bits) & 0xFFFFFFFC0000ULL);
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns_per_second - ns % ns_per_second));
    }
}

std::uint64_t uuid_generator::next()
{
    thread_state& s = _uuid;
    if ((s.sequence & (block_size - 1)) != 0)
        return s.base + s.sequence++;
    s.base = open_block();
    s.sequence = 1;
    return s.base;
}

} // namespace trel
