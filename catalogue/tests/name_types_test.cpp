// Names order and compare byte by byte, so maps keyed by them list users,
// groups, databases and queues in one order on every peer.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "catalogue/name_types.h"

namespace {

using namespace trel;

struct order_case {
    const char* a;
    const char* b;
    int expected; // sign of a compared with b
};

template <class Name>
void expect_order(const order_case& c)
{
    const Name a(std::string{c.a}), b(std::string{c.b});
    EXPECT_EQ(a < b, c.expected < 0);
    EXPECT_EQ(b < a, c.expected > 0);
    EXPECT_EQ(a == b, c.expected == 0);
}

TEST(name_types, order_is_byte_order_of_the_texts)
{
    const order_case cases[] = {
        {"", "", 0},
        {"", "a", -1},
        {"A", "a", -1},          // no case folding
        {"ab", "abc", -1},       // a proper prefix first
        {"abc", "abd", -1},
        {"root", "root ", -1},   // a trailing blank counts
        {" root", "root", -1},   // so does a leading one
        {"z", "\x80", -1},       // bytes are unsigned
        {"trel::server", "trel::server", 0},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.a + "' against '" + c.b + "'");
        expect_order<user_id>(c);
        expect_order<group_id>(c);
        expect_order<database_name>(c);
        expect_order<object_name>(c);
        expect_order<queue_id>(c);
        const queue_id a(std::string{c.a}), b(std::string{c.b});
        EXPECT_EQ(b > a, c.expected < 0);
    }
}

TEST(name_types, a_map_keyed_by_names_lists_them_in_byte_order)
{
    std::map<user_id, int> users{{"bob", 1}, {"Bob", 2}, {"", 3}, {"bo", 4}, {"\xc3\xa9va", 5}};
    std::vector<std::string> order;
    for (const auto& [name, n] : users)
        order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"", "Bob", "bo", "bob", "\xc3\xa9va"}));
}

TEST(name_types, texts_are_kept_as_given)
{
    EXPECT_EQ(database_name("trel::server"), database_name::server);
    EXPECT_EQ(database_name::server.text(), "trel::server");
    EXPECT_FALSE(database_name("trel::Server") == database_name::server);
    EXPECT_EQ(std::string(object_name("  Server Definition ")), "  Server Definition ");
    EXPECT_EQ(std::string(user_id()), "");
    EXPECT_THROW(user_id(static_cast<const char*>(nullptr)), std::logic_error);

    // Names of different kinds do not mix.
    static_assert(!std::is_convertible_v<user_id, database_name>);
    static_assert(!std::is_convertible_v<group_id, user_id>);
}

TEST(name_types, a_queue_id_writes_its_text_alone)
{
    for (const char* text : {"", "jobs", " in box "}) {
        std::ostringstream os;
        os << queue_id(text);
        EXPECT_EQ(os.str(), text);
    }
}

} // namespace
