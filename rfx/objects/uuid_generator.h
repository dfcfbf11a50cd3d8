#pragma once
// State of the object id generator: a random process part, a process-wide
// block counter and, per thread, the base of the current block of 2^18 ids
// and the position in it. Ids are made without a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace trel {

// Remembers, per value of the block counter, the second in which a block was
// last opened with it. Two blocks with the same counter value and second
// would hand out the same ids.
class block_stamps {
public:
    // The second to stamp a block opened with counter value c when the clock
    // reads now; nullopt when c was already used in that second (the caller
    // waits for the next one). A clock that went back never reuses a second:
    // the block takes the one after the last used.
    std::optional<std::uint64_t> claim(std::uint8_t c, std::uint64_t now);

private:
    // Second + 1 of the last block per counter value; 0 for never.
    std::array<std::atomic<std::uint64_t>, 256> _last{};
};

class uuid_generator {
public:
    static constexpr unsigned position_bits = 18;
    static constexpr std::uint64_t block_size = std::uint64_t(1) << position_bits;
    // A block's first id stands at a random position below this one, so a
    // block holds at least half its size.
    static constexpr std::uint64_t first_position_limit = block_size / 2;

    // The next id of the calling thread.
    static std::uint64_t next();

    // The top byte of this process's ids: drawn from the system's random
    // source once per process (again in a child after fork). A process id
    // cannot tell processes apart: processes in containers each run as pid
    // 1 of their own namespace.
    static std::uint8_t process_part();

private:
    static std::uint64_t open_block(std::uint64_t& first);
    // Once per process, and again in the child after a fork: a new process
    // part, a new random counter start and no open block.
    static void prepare();
    static void start_process();

    static std::atomic<std::uint8_t> _thread_unique_uuid_counter;
    static block_stamps _stamps;

    struct thread_state {
        std::uint64_t base = 0;
        std::uint64_t sequence = 0;
    };
    static thread_local thread_state _uuid;
};

} // namespace trel
