// Object ids and versions: text forms, hashing and generation.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "rfx/objects/uuid_generator.h"
#include "trel/rfx.h"

namespace {

TEST(obj_id, reads_text_as_a_stream_reads_hexadecimal)
{
    struct row {
        const char* text;
        std::uint64_t value;
    };
    const row rows[] = {
        {"0000000000000000", 0},
        {"00000000000000ff", 0xff},
        {"0123456789abcdef", 0x0123456789abcdefULL},
        {"0123456789ABCDEF", 0x0123456789abcdefULL},
        {"0xFFFFFFFFFFFFFFFF", ~0ULL},
        {"0X1a", 0x1a},
        {"  ab", 0xab},
        {"12g4", 0x12},
        {"10000000000000000", ~0ULL}, // 17 digits: too large
        {"", 0},
        {"   ", 0},
        {"g12", 0},
        {"-", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(trel::obj_id(std::string(r.text)).value(), r.value);
    }
    EXPECT_EQ(trel::obj_id(std::string("0xFFFFFFFFFFFFFFFF")), trel::obj_id::na());
}

TEST(obj_id, prints_sixteen_lower_case_digits)
{
    struct row {
        std::uint64_t value;
        const char* text;
    };
    const row rows[] = {
        {0, "0000000000000000"},
        {~0ULL, "ffffffffffffffff"},
        {0xAB, "00000000000000ab"},
        {0x0123456789ABCDEFULL, "0123456789abcdef"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const trel::obj_id id(r.value);
        EXPECT_EQ(static_cast<std::string>(id), r.text);
        EXPECT_EQ(fmt::format("{}", id), r.text);
        std::ostringstream os;
        os << id;
        EXPECT_EQ(os.str(), r.text);
        EXPECT_EQ(trel::obj_id(static_cast<std::string>(id)), id);
    }
    EXPECT_EQ(trel::obj_id::null().value(), 0u);
    EXPECT_EQ(trel::obj_id::na().value(), ~0ULL);
    EXPECT_EQ(trel::obj_id(), trel::obj_id::null());
}

TEST(obj_id, stream_round_trip_keeps_the_stream_format)
{
    // Flags of the caller's stream never change the text of an id.
    std::stringstream s;
    s.setf(std::ios::dec | std::ios::showbase | std::ios::uppercase | std::ios::left);
    const auto flags = s.flags();
    const trel::obj_id id(0x00c0ffee00000042ULL);
    s << id << ' ' << 17;
    EXPECT_EQ(s.flags(), flags);
    EXPECT_EQ(s.fill(), '0');
    EXPECT_EQ(s.str(), "00c0ffee00000042 17");

    trel::obj_id back;
    int seventeen = 0;
    s >> back >> seventeen;
    EXPECT_EQ(back, id);
    EXPECT_EQ(seventeen, 17); // read in decimal again
    EXPECT_EQ(s.flags(), flags);
}

TEST(obj_id, order_and_hash)
{
    EXPECT_LT(trel::obj_id(1), trel::obj_id(2));
    EXPECT_LT(trel::obj_id(2), trel::obj_id::na());
    const trel::obj_id::hash_t h;
    EXPECT_EQ(h(trel::obj_id(0)), 0u);
    EXPECT_EQ(h(trel::obj_id(1)), 0x5692161d100b05e5ULL);
    EXPECT_EQ(h(trel::obj_id(0x0123456789abcdefULL)), 0xb2c058e4ebb5112cULL);
    EXPECT_EQ(h(trel::obj_id::na()), 0xb4d055fcf2cbbd7bULL);
}

// Records the size of the blocks a container asks for one at a time: the
// nodes of an unordered set.
template <class T>
struct node_size_probe {
    using value_type = T;
    explicit node_size_probe(std::size_t* s) : largest(s) {}
    template <class U>
    node_size_probe(const node_size_probe<U>& o) : largest(o.largest)
    {
    }
    T* allocate(std::size_t n)
    {
        if (n == 1)
            *largest = std::max(*largest, sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    template <class U>
    bool operator==(const node_size_probe<U>& o) const
    {
        return largest == o.largest;
    }
    std::size_t* largest;
};

TEST(obj_id, hashed_containers_keep_no_hash_per_entry)
{
    // A hash that may throw makes unordered containers keep each key's hash
    // in its node; the store holds an entry per object in such tables.
    static_assert(noexcept(trel::obj_id::hash_t{}(trel::obj_id())));
    std::size_t node = 0;
    {
        std::unordered_set<trel::obj_id, trel::obj_id::hash_t, std::equal_to<>, node_size_probe<trel::obj_id>> ids(
            0, trel::obj_id::hash_t{}, std::equal_to<>{}, node_size_probe<trel::obj_id>(&node));
        ids.insert(trel::obj_id(7));
    }
    EXPECT_EQ(node, sizeof(void*) + sizeof(trel::obj_id)) << "a node holds its link and the id, nothing more";
}

TEST(obj_version, text_forms)
{
    EXPECT_EQ(trel::obj_version(std::string("")).value(), 0);
    EXPECT_EQ(trel::obj_version(std::string("-3")).value(), -3);
    EXPECT_EQ(trel::obj_version(std::string("42")).value(), 42);
    EXPECT_EQ(static_cast<std::string>(trel::obj_version(-3)), "-3");
    EXPECT_EQ(static_cast<std::string>(trel::obj_version::base_version()), "0");
    EXPECT_EQ(trel::obj_version::base_version_id, 0);
}

TEST(uuid_generator, block_stamps_never_reuse_a_second_per_counter_value)
{
    trel::block_stamps stamps;
    struct row {
        std::uint8_t counter;
        std::uint64_t now;
        std::optional<std::uint64_t> second; // nullopt: wait for the next second
    };
    const row rows[] = {
        {7, 100, 100},
        {8, 100, 100},          // another counter value: no conflict
        {7, 100, std::nullopt}, // came round within the same second
        {7, 101, 101},
        {7, 50, 102},           // the clock went back: the next unused second
        {7, 102, std::nullopt}, // the second it took is in use now
        {7, 103, 103},
        {7, 200, 200},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.counter) << " at " << r.now);
        EXPECT_EQ(stamps.claim(r.counter, r.now), r.second);
    }
}

std::uint64_t position(std::uint64_t id) { return id & 0x3FFFF; }
std::uint64_t counter(std::uint64_t id) { return (id >> 48) & 0xFF; }
std::uint64_t seconds(std::uint64_t id) { return (id >> 18) & 0x3FFFFFFF; }

TEST(obj_id, generated_ids_follow_the_block_layout)
{
    // A thread of its own: its first id opens a block.
    std::vector<std::uint64_t> ids;
    std::thread([&] {
        ids.reserve(trel::uuid_generator::block_size + 2);
        for (std::uint64_t i = 0; i < trel::uuid_generator::block_size + 2; ++i)
            ids.push_back(trel::obj_id().generate().value());
    }).join();
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());

    const std::uint64_t first = ids[0];
    EXPECT_LT(position(first), trel::uuid_generator::first_position_limit);
    EXPECT_EQ(first >> 56, trel::uuid_generator::process_part());
    EXPECT_LE(seconds(first), now & 0x3FFFFFFF);
    EXPECT_GE(seconds(first) + 3, now & 0x3FFFFFFF);

    // Within a block ids rise by one, up to its last position.
    const std::uint64_t in_first = trel::uuid_generator::block_size - position(first);
    for (std::uint64_t i = 1; i < in_first; ++i)
        ASSERT_EQ(ids[i], first + i) << i;
    EXPECT_EQ(position(ids[in_first - 1]), 0x3FFFFu);

    // The id after the block's last opens the next block, with the next
    // counter value.
    const std::uint64_t second = ids[in_first];
    EXPECT_LT(position(second), trel::uuid_generator::first_position_limit);
    EXPECT_EQ(second >> 56, first >> 56);
    EXPECT_EQ(counter(second), (counter(first) + 1) % 256);
    EXPECT_EQ(ids[in_first + 1], second + 1);
}

// A child made by fork hands out ids its parent never does: its own random
// bits, and no block of its parent's.
TEST(obj_id, a_forked_child_never_repeats_its_parents_ids)
{
    // The parent's thread has an open block the child inherits.
    std::set<std::uint64_t> parent;
    for (int i = 0; i < 100; ++i)
        parent.insert(trel::obj_id().generate().value());
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::uint64_t made[200];
        for (auto& id : made)
            id = trel::obj_id().generate().value();
        const bool ok = ::write(pipe_fds[1], made, sizeof made) == ssize_t(sizeof made);
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    for (int i = 0; i < 200; ++i)
        parent.insert(trel::obj_id().generate().value());
    std::uint64_t made[200];
    std::size_t got = 0;
    while (got < sizeof made) {
        const ssize_t n = ::read(pipe_fds[0], reinterpret_cast<char*>(made) + got, sizeof made - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, sizeof made);
    for (std::uint64_t id : made)
        EXPECT_FALSE(parent.contains(id)) << std::hex << id;
}

// Processes started in the same second with the same process id, as
// containers start theirs (each as pid 1 of its own namespace), make
// different ids. Where new pid namespaces are not allowed the children run
// with ids of their own, which must not matter either.
TEST(obj_id, processes_started_at_once_with_the_same_pid_make_different_ids)
{
    // The parent has drawn its state before it forks, as a program that
    // made ids before starting others has.
    (void)trel::obj_id().generate();
    constexpr int processes = 32;
    constexpr int per_process = 2000;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::vector<pid_t> started;
    for (int i = 0; i < processes; ++i) {
        const pid_t c = ::fork();
        ASSERT_GE(c, 0);
        if (c != 0) {
            started.push_back(c);
            continue;
        }
        ::close(pipe_fds[0]);
        // The next child made is pid 1 of a new namespace.
        const bool own_namespace = ::unshare(CLONE_NEWPID) == 0;
        const pid_t g = ::fork();
        if (g < 0)
            ::_exit(2);
        if (g == 0) {
            if (own_namespace && ::getpid() != 1)
                ::_exit(3);
            std::vector<std::uint64_t> made(per_process);
            for (auto& id : made)
                id = trel::obj_id().generate().value();
            const auto bytes = ssize_t(made.size() * sizeof(std::uint64_t));
            ::_exit(::write(pipe_fds[1], made.data(), std::size_t(bytes)) == bytes ? 0 : 1);
        }
        int status = 0;
        ::_exit(::waitpid(g, &status, 0) == g && WIFEXITED(status) ? WEXITSTATUS(status) : 4);
    }
    ::close(pipe_fds[1]);
    std::vector<std::uint64_t> all(std::size_t(processes) * per_process);
    std::size_t got = 0;
    const std::size_t want = all.size() * sizeof(std::uint64_t);
    while (got < want) {
        const ssize_t n = ::read(pipe_fds[0], reinterpret_cast<char*>(all.data()) + got, want - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(pipe_fds[0]);
    for (pid_t c : started) {
        int status = 0;
        ASSERT_EQ(::waitpid(c, &status, 0), c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_EQ(got, want);
    std::sort(all.begin(), all.end());
    const auto twice = std::adjacent_find(all.begin(), all.end());
    EXPECT_EQ(twice, all.end()) << std::hex << (twice == all.end() ? 0 : *twice);
}

} // namespace
