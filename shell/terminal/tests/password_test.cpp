// The password string never leaves its characters in storage it releases.
#include "shell/terminal/password.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Remembers the bytes of every block released through it.
struct released_blocks {
    std::vector<std::string> contents;
};

template <class T>
struct recording_allocator {
    using value_type = T;
    // Not owned: the log must outlive each container that uses the allocator, which is why the
    // tests declare it before the password whose destructor still writes to it.
    released_blocks* log;

    explicit recording_allocator(released_blocks* l) : log(l) {}
    // Containers may rebind an allocator to another type; sharing the pointer keeps blocks
    // released through the rebound copy in the same log.
    template <class U>
    recording_allocator(const recording_allocator<U>& other) : log(other.log)
    {
    }
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n)
    {
        // The copy has to be taken before the block is freed. It covers the whole block, not just
        // the characters in use.
        log->contents.emplace_back(reinterpret_cast<const char*>(p), n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    bool operator==(const recording_allocator& other) const { return log == other.log; }
};

using recorded_password = orvane_admin::basic_password<recording_allocator<char>>;

// An empty string passes as well, so the growth test also checks the block's size.
bool all_zero(const std::string& bytes) { return bytes.find_first_not_of('\0') == std::string::npos; }

TEST(Password, GrowingDoublesTheRoomAndWipesTheOldStorage)
{
    released_blocks log;
    {
        recorded_password secret{recording_allocator<char>(&log)};
        // The test for size zero lets the first append happen even when the initial capacity is
        // zero; after that the loop stops exactly when the storage is full.
        while (secret.size() < secret.capacity() || secret.size() == 0)
            secret.append('s');
        const std::size_t full = secret.size();
        ASSERT_TRUE(log.contents.empty());
        secret.append('t');
        EXPECT_EQ(secret.capacity(), 2 * full);
        ASSERT_EQ(log.contents.size(), 1u);
        EXPECT_EQ(log.contents[0].size(), full);
        EXPECT_TRUE(all_zero(log.contents[0]));
        EXPECT_EQ(secret.str(), std::string(full, 's') + "t");
    }
    // Destruction wiped the last storage too.
    ASSERT_EQ(log.contents.size(), 2u);
    EXPECT_TRUE(all_zero(log.contents[1]));
}

TEST(Password, AssignClearAndPopBackWipeWhatTheyDrop)
{
    released_blocks log;
    recorded_password secret{recording_allocator<char>(&log)};
    secret.assign(std::string("first-secret"));
    secret.assign(std::string("a much longer second secret"));
    // The second text has 27 characters against 12 in the first, so it needs new storage and
    // exactly one block is released.
    ASSERT_EQ(log.contents.size(), 1u);
    EXPECT_TRUE(all_zero(log.contents[0])); // the first one's storage
    EXPECT_EQ(secret.str(), "a much longer second secret");

    secret.assign(std::string("short"));
    EXPECT_EQ(secret.view(), "short");
    // The longer text's tail is gone from the kept storage too.
    EXPECT_EQ(std::string(secret.view().data() + 5, 3), std::string(3, '\0'));

    secret.pop_back();
    EXPECT_EQ(secret.view(), "shor");
    EXPECT_EQ(secret.view().data()[4], '\0');
    secret.clear();
    EXPECT_TRUE(secret.empty());

    recorded_password copy(secret);
    copy.append('x');
    recorded_password moved(std::move(copy));
    EXPECT_EQ(moved.str(), "x");
    EXPECT_TRUE(copy.empty());
}

TEST(Password, PlainPasswordKeepsItsCharacters)
{
    orvane_admin::password secret;
    for (char c : std::string("correct horse battery staple"))
        secret.append(c);
    orvane_admin::password copy(secret);
    EXPECT_EQ(copy.str(), "correct horse battery staple");
    copy = orvane_admin::password();
    EXPECT_TRUE(copy.empty());
}

} // namespace
