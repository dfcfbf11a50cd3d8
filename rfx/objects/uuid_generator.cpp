#include "rfx/objects/uuid_generator.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/splitmix64.h"

namespace trel {

std::atomic<std::uint8_t> uuid_generator::_thread_unique_uuid_counter{0};
block_stamps uuid_generator::_stamps;
thread_local uuid_generator::thread_state uuid_generator::_uuid;

namespace {

// The process part, where the block counter starts, and the state the first
// positions of blocks are drawn from. All are drawn again in a child after
// fork, which would otherwise go on handing out its parent's ids. Processes
// started in the same second share the seconds field of their first blocks:
// only these random bits keep their ids apart.
std::atomic<std::uint8_t> counter_start{0};
std::atomic<int> cached_process_part{-1};
std::atomic<std::uint64_t> position_state{0};

std::uint64_t clock_ns()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

std::uint64_t mix(std::uint64_t x) { return splitmix64_finish(x); }

// 64 bits from the kernel's random source: a system call that opens no file
// (a server out of descriptors still makes ids) and is safe in a child after
// fork. Should it ever fail, the clock, the process id and the previous state
// stand in.
std::uint64_t random_word()
{
    std::uint64_t word = 0;
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t n = ::getrandom(&word, sizeof word, 0);
        if (n == ssize_t(sizeof word))
            return word;
    }
    return mix(clock_ns() ^ (std::uint64_t(::getpid()) << 32) ^ mix(position_state.load(std::memory_order_relaxed)));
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

std::uint8_t uuid_generator::process_part()
{
    prepare();
    return static_cast<std::uint8_t>(cached_process_part.load(std::memory_order_relaxed));
}

void uuid_generator::start_process()
{
    const std::uint64_t word = random_word();
    cached_process_part.store(int(word & 0xFF), std::memory_order_relaxed);
    counter_start.store(static_cast<std::uint8_t>(word >> 8), std::memory_order_relaxed);
    position_state.store(random_word(), std::memory_order_relaxed);
    _uuid = thread_state{};
}

void uuid_generator::prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        start_process();
        ::pthread_atfork(nullptr, nullptr, [] { start_process(); });
    });
}

std::uint64_t uuid_generator::open_block(std::uint64_t& first)
{
    prepare();
    const auto c = static_cast<std::uint8_t>(_thread_unique_uuid_counter.fetch_add(1, std::memory_order_relaxed) +
                                             counter_start.load(std::memory_order_relaxed));
    // Two processes whose random bytes agree still meet only when their
    // blocks overlap: each block starts at a random position.
    first = mix(position_state.fetch_add(0x9E3779B97F4A7C15ULL, std::memory_order_relaxed)) % first_position_limit;
    // Ids must never repeat: when this counter value already opened a block
    // in the current second, wait for the next second.
    for (;;) {
        const std::uint64_t ns = clock_ns();
        if (auto t = _stamps.claim(c, ns / ns_per_second)) {
            return (std::uint64_t(process_part()) << 56) | (std::uint64_t(c) << 48) |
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
    std::uint64_t first = 0;
    s.base = open_block(first);
    s.sequence = first + 1;
    return s.base + first;
}

} // namespace trel
