// Sequences, maps and strings as read from data: staging through post-read
// hooks, duplicates, reading into filled containers, and counts and lengths
// that the record cannot hold.

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "srl/srl_exceptions.h"
#include "node_tree_io.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {

// Compares stored bodies, built by hand or written from filled objects, with what the class
// serializers read and write. The small structs register their containers in kmv_class_init, so a
// body is little more than a 64-bit count followed by the items. read_body leaves post-read hooks
// pending in the srl_bin_priv passed to it, which lets a test look at the state between reading
// and committing; read_all gives the finished object. Bodies that are cut short or claim too much
// must end in an exception.
struct int_list {
    std::list<int> values;
    static void kmv_class_init(trel::cls<int_list>& c) { c.member(&int_list::values, "values"); }
    static inline trel::cls<int_list> kmv_class{"srltest::int_list"};
};
struct int_set {
    std::set<int> values;
    static void kmv_class_init(trel::cls<int_set>& c) { c.member(&int_set::values, "values"); }
    static inline trel::cls<int_set> kmv_class{"srltest::int_set"};
};
struct int_names {
    std::map<int, std::string> names;
    static void kmv_class_init(trel::cls<int_names>& c) { c.member(&int_names::names, "names"); }
    static inline trel::cls<int_names> kmv_class{"srltest::int_names"};
};
struct nested {
    std::vector<std::set<int>> sets;
    std::vector<std::vector<point>> grid;
    static void kmv_class_init(trel::cls<nested>& c)
    {
        c.member(&nested::sets, "sets");
        c.member(&nested::grid, "grid");
    }
    static inline trel::cls<nested> kmv_class{"srltest::nested"};
};

// Builds the body a container of ints is stored as: the count in 8 bytes, then 4 bytes per item.
// {2, 1, 2} gives 8 + 12 = 20 bytes; order and duplicates stay as given, which a std::set could
// not supply.
std::string ints_stored(std::initializer_list<int> items)
{
    std::string b = le64(std::int64_t(items.size()));
    for (int i : items)
        b += le32(i);
    return b;
}

TEST(containers, vector_and_list_store_alike)
{
    ints v;
    v.values = {4, 5, 6};
    int_list l;
    l.values = {4, 5, 6};
    // The bodies match byte for byte, so nothing in them tells which kind of container held the
    // items.
    EXPECT_EQ(body_of(srl_of<ints>(), &v), body_of(srl_of<int_list>(), &l));
}

struct ld_vector {
    std::vector<long double> values;
    static void kmv_class_init(trel::cls<ld_vector>& c) { c.member(&ld_vector::values, "values"); }
    static inline trel::cls<ld_vector> kmv_class{"srltest::ld_vector"};
};

TEST(containers, padding_of_numbers_in_a_vector_written_as_zeros)
{
    // Numbers with padding: the padding is written as zeros, not as what
    // memory held, whether the items go out one by one or together.
    ld_vector v;
    v.values.resize(3);
    // The fill has to come before the assignments: storing a long double sets its ten value bytes
    // and may leave the other bytes at 0xA5, which is what would leak into the body if items were
    // copied whole.
    std::memset(static_cast<void*>(v.values.data()), 0xA5, 3 * sizeof(long double));
    v.values[0] = 1.5L;
    v.values[1] = -2.25L;
    v.values[2] = 1e300L;
    const std::string body = body_of(srl_of<ld_vector>(), &v);
    ASSERT_EQ(body.size(), 8 + 3 * sizeof(long double));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Only the ten value bytes are compared, since the padding in memory need not match the
        // zeros in the body. With 16-byte items, item 1 has its value at offsets 24 to 33 and its
        // padding at 34 to 39.
        EXPECT_EQ(std::memcmp(body.data() + 8 + i * sizeof(long double), &v.values[i], 10), 0);
        EXPECT_EQ(body.substr(8 + i * sizeof(long double) + 10, sizeof(long double) - 10),
                  std::string(sizeof(long double) - 10, '\0'));
    }
}

TEST(containers, sets_and_maps_fill_when_the_hooks_run)
{
    int_set s;
    trel::srl_bin_priv priv;
    read_body(srl_of<int_set>(), ints_stored({2, 1, 2}), &s, priv);
    // Staged until the hook commits.
    EXPECT_TRUE(s.values.empty());
    // One hook stands for the whole set, not one for each of its three stored items.
    EXPECT_EQ(priv.int_post_hook_count(), 1u);
    priv.run_int_post_hooks();
    EXPECT_EQ(s.values, (std::set<int>{1, 2}));

    int_names m;
    m.names = {{7, "kept"}};
    // Key 1 is stored twice, with "a" and then "b", and key 7 is also in the map already with
    // another value. This tells apart duplicates within the data, where the first wins, from old
    // contents, which lose.
    const std::string stored_map = le64(3) + le32(1) + stored("a") + le32(1) + stored("b") + le32(7) + stored("new");
    read_all(srl_of<int_names>(), stored_map, &m);
    // The first entry of a key wins; what the map held before is gone.
    EXPECT_EQ(m.names, (std::map<int, std::string>{{1, "a"}, {7, "new"}}));
}

TEST(containers, hooks_are_registered_also_for_empty_containers)
{
    struct row {
        const char* name;
        const trel::srl_bin_node_class& srl;
        void* object;
        std::size_t hooks;
    };
    ints v;
    int_list l;
    int_set s;
    int_names m;
    // The vector expects no hook, while list, set and map expect one each even for a count of
    // zero; without it nothing would run later to commit the empty result.
    for (const row& r : {row{"vector", srl_of<ints>(), &v, 0}, row{"list", srl_of<int_list>(), &l, 1},
                         row{"set", srl_of<int_set>(), &s, 1}, row{"map", srl_of<int_names>(), &m, 1}}) {
        trel::srl_bin_priv priv;
        read_body(r.srl, le64(0), r.object, priv);
        EXPECT_EQ(priv.int_post_hook_count(), r.hooks) << r.name;
        // The eight bytes of the count use up the whole limit, so an empty container neither
        // leaves bytes behind nor reads past its own.
        EXPECT_EQ(priv.read_limit(), 0) << r.name;
        priv.run_int_post_hooks();
    }
}

TEST(containers, inner_containers_are_complete_before_outer_ones)
{
    nested n;
    // The empty set in the middle and the rows of different length in grid would show items that
    // slipped into a neighbouring inner container.
    n.sets = {{3, 1}, {}, {2}};
    n.grid = {{{1, 2}}, {{3, 4}, {5, 6}}};
    const std::string body = body_of(srl_of<nested>(), &n);
    nested back;
    // The inner sets are staged too, so read_all must have committed each of them into the place
    // it finally has in the outer vector.
    read_all(srl_of<nested>(), body, &back);
    EXPECT_EQ(back.sets, n.sets);
    EXPECT_EQ(back.grid, n.grid);
}

// An object read again holds what is stored, not a mix with what it held.
TEST(containers, reading_into_filled_containers_replaces_their_items)
{
    ints v;
    v.values = {9, 9, 9, 9};
    // Four old items against two stored ones: the vector has to shrink, not just have its first
    // items overwritten.
    read_all(srl_of<ints>(), ints_stored({1, 2}), &v);
    EXPECT_EQ(v.values, (std::vector<int>{1, 2}));
    int_list l;
    l.values = {9, 9};
    read_all(srl_of<int_list>(), ints_stored({1}), &l);
    EXPECT_EQ(l.values, std::list<int>{1});
    int_set s;
    s.values = {9};
    read_all(srl_of<int_set>(), ints_stored({1}), &s);
    EXPECT_EQ(s.values, std::set<int>{1});
}

// Counts and lengths from outside are checked against what the record
// holds before anything is allocated or looped over.
TEST(containers, counts_the_record_cannot_hold_fail_fast)
{
    struct row {
        const char* name;
        const trel::srl_bin_node_class& srl;
        std::string body;
    };
    const std::int64_t huge = std::int64_t(1) << 40;
    // Each body claims far more than the few bytes after the count. 2^62 ints are the sharpest
    // case: 2^62 * 4 is 2^64, which wraps to 0 in 64 bits, so a check that multiplies count by
    // item size would let it pass. A count of -1 is taken as 2^64 - 1.
    const std::vector<row> rows = {
        {"vector of 2^40 ints", srl_of<ints>(), le64(huge) + le32(1)},
        {"list of 2^62 ints", srl_of<int_list>(), le64(std::int64_t(1) << 62) + le32(1) + le32(2)},
        {"count read as unsigned", srl_of<int_set>(), le64(-1) + le32(1)},
        {"map of 2^40 entries", srl_of<int_names>(), le64(huge) + le32(1) + stored("a")},
        {"string of 2^40 characters", srl_of<texts>(), le64(huge) + "abc"},
        {"wide string of 2^40 characters", srl_of<texts>(), le64(0) + le64(huge) + "abcd"},
        {"nested vector of 2^40 vectors", srl_of<nested>(), le64(huge) + le64(0)},
    };
    for (const row& r : rows) {
        // The object is made through the serializer's own class, which lets one loop serve rows of
        // different types; it must go back through destroy of the same class.
        void* object = r.srl.cls()->create();
        trel::srl_bin_priv priv;
        EXPECT_THROW(read_body(r.srl, r.body, object, priv), trel::exception_read_failed) << r.name;
        // A failed read is reset, not committed, and this comes before the object is destroyed so
        // that no pending work is left that refers to it.
        priv.reset();
        r.srl.cls()->destroy(object);
    }
}

// No member is registered, so an item adds no bytes to the body although it takes up room in
// memory.
struct leafless {
    static void kmv_class_init(trel::cls<leafless>&) {}
    static inline trel::cls<leafless> kmv_class{"srltest::leafless"};
};
struct leafless_items {
    std::vector<leafless> v;
    static void kmv_class_init(trel::cls<leafless_items>& c) { c.member(&leafless_items::v, "v"); }
    static inline trel::cls<leafless_items> kmv_class{"srltest::leafless_items"};
};

// Items that take no stored bytes cannot be bounded by the bytes they take:
// their count is bounded by the bytes left, or by a few thousand.
TEST(containers, items_without_stored_bytes)
{
    leafless_items l;
    l.v.resize(3);
    EXPECT_EQ(body_of(srl_of<leafless_items>(), &l), le64(3));
    leafless_items back;
    // No bytes follow the count here, so the fixed bound alone decides: 4096 items are accepted
    // and 4097 refused.
    read_all(srl_of<leafless_items>(), le64(4096), &back);
    EXPECT_EQ(back.v.size(), 4096u);
    trel::srl_bin_priv priv;
    EXPECT_THROW(read_body(srl_of<leafless_items>(), le64(4097), &back, priv), trel::exception_read_failed);
    const std::string body = le64(4097);
    // Measuring a body without reading it into an object keeps the same bound, so a count that
    // read refuses cannot pass here.
    EXPECT_THROW(srl_of<leafless_items>().stored_size(body.data(), body.size()), trel::exception_read_failed);
}

TEST(containers, string_lengths_out_of_range)
{
    texts t;
    t.narrow = "keep";
    trel::srl_bin_priv priv;
    try {
        // As an unsigned length, -1 is larger than any string can be. That is reported as
        // std::length_error, not as a failed read, so the range is checked before the length is
        // compared with the data left.
        read_body(srl_of<texts>(), le64(-1) + le64(0), &t, priv);
        ADD_FAILURE() << "accepted";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "cannot create std::vector larger than max_size()");
    }
    // The failed length leaves the member's old text in place.
    EXPECT_EQ(t.narrow, "keep");
    trel::srl_bin_priv wide;
    // At 4 bytes per wide character, 2^61 characters need 2^63 bytes, one more than a signed
    // 64-bit size can hold; 2^61 - 1 characters need 2^63 - 4, which still fits.
    EXPECT_THROW(read_body(srl_of<texts>(), le64(0) + le64(std::int64_t(1) << 61), &t, wide), std::length_error);
    // 2^61 - 1 is in range: it fails only for want of data.
    trel::srl_bin_priv wide2;
    EXPECT_THROW(read_body(srl_of<texts>(), le64(0) + le64((std::int64_t(1) << 61) - 1), &t, wide2),
                 trel::exception_read_failed);
}

TEST(containers, streams_that_end_inside_a_value)
{
    all_kinds a;
    a.name = "abcdef";
    a.numbers = {1, 2, 3};
    a.words = {"w", "x"};
    a.points = {{1, 1}};
    a.names = {{1, "one"}};
    const std::string body = body_of(srl_of<all_kinds>(), &a, nullptr);
    // Every cut of the body fails cleanly, whatever was read before.
    for (std::size_t cut = 0; cut < body.size(); ++cut) {
        all_kinds back;
        trel::srl_bin_priv priv;
        // The stream is handed to read directly with no read limit set here, so it is the end of
        // the stream that has to be noticed, inside counts as well as inside items.
        std::istringstream is(body.substr(0, cut));
        EXPECT_THROW(srl_of<all_kinds>().read(priv, is, &back), trel::exception_read_failed) << cut;
        priv.reset();
    }
}

TEST(containers, unconnected_tree_consumes_and_fills_nothing)
{
    all_kinds a;
    a.numbers = {1, 2};
    a.words = {"w"};
    a.names = {{1, "x"}};
    const std::string body = body_of(srl_of<all_kinds>(), &a, nullptr);
    // The tree read back is deliberately not reconnected, so its nodes have no members to fill,
    // and the null object below is never needed.
    auto s = round_trip(srl_of<all_kinds>());
    trel::srl_bin_priv priv;
    read_body(*s, body, nullptr, priv);
    // The whole body is still consumed, so whatever follows in a stream would be found at the
    // right place. No hook or queued pointer may remain, as there is no object it could apply to.
    EXPECT_EQ(priv.read_limit(), 0);
    EXPECT_EQ(priv.int_post_hook_count(), 0u);
    EXPECT_TRUE(priv.int_queue().empty());
}

TEST(containers, stored_sizes_of_strings)
{
    texts t;
    t.narrow = "ab";
    t.wide = L"xyz";
    const std::string body = body_of(srl_of<texts>(), &t);
    const auto& wide = *srl_of<texts>().nodes()[1];
    // The narrow string takes 8 + 2 = 10 bytes, so the wide one starts at offset 10 and fills the
    // remaining 20. One byte less, as in the last check, must throw.
    EXPECT_EQ(wide.stored_size(body.data() + 10, body.size() - 10).value(), 8 + 4 * 3);
    EXPECT_EQ(wide.storage_size(&t.wide).value(), 8 + 4 * 3);
    EXPECT_THROW(wide.stored_size(body.data() + 10, body.size() - 11), trel::exception_read_failed);
}

// Items that hold one number: read and written in one piece only where the
// number is the whole item; a number at an offset, or in an item wider than
// it, is read item by item into its own place and written from there.
struct id_vector {
    std::vector<trel::obj_id> values;
    static void kmv_class_init(trel::cls<id_vector>& c) { c.member(&id_vector::values, "values"); }
    static inline trel::cls<id_vector> kmv_class{"srltest::id_vector"};
};
// The number lies at offset 4 of an 8-byte item. Copying {7, -8} over the items in one piece would
// put 7 into unstored and -8 into v of the first item.
struct offset_number {
    std::int32_t unstored = -1;
    std::int32_t v = 0;
    static void kmv_class_init(trel::cls<offset_number>& c) { c.member(&offset_number::v, "v"); }
    static inline trel::cls<offset_number> kmv_class{"srltest::offset_number"};
};
struct offset_vector {
    std::vector<offset_number> values;
    static void kmv_class_init(trel::cls<offset_vector>& c) { c.member(&offset_vector::values, "values"); }
    static inline trel::cls<offset_vector> kmv_class{"srltest::offset_vector"};
};
// Here the offset is 0, but the item is twice as wide as the number. One copy of {7, -8} would
// fill only the first item, with -8 in unstored.
struct wide_number {
    std::int32_t v = 0;
    std::int32_t unstored = -1;
    static void kmv_class_init(trel::cls<wide_number>& c) { c.member(&wide_number::v, "v"); }
    static inline trel::cls<wide_number> kmv_class{"srltest::wide_number"};
};
struct wide_vector {
    std::vector<wide_number> values;
    static void kmv_class_init(trel::cls<wide_vector>& c) { c.member(&wide_vector::values, "values"); }
    static inline trel::cls<wide_vector> kmv_class{"srltest::wide_vector"};
};

TEST(containers, items_of_one_number_land_in_their_place)
{
    for (const std::vector<std::int32_t>& numbers :
         {std::vector<std::int32_t>{}, {7}, {7, -8}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}) {
        SCOPED_TRACE(numbers.size());
        std::string stored_ids = le64(std::int64_t(numbers.size()));
        std::string stored_ints = stored_ids;
        for (std::int32_t n : numbers) {
            // Adding 1000 keeps the ids positive: -8 becomes 992.
            stored_ids += le64(std::int64_t(1000 + n));
            stored_ints += le32(n);
        }

        id_vector ids;
        // Starting with three ids makes the lists of 0, 1 and 2 numbers shrink the vector and the
        // list of 12 grow it.
        ids.values = {trel::obj_id(99), trel::obj_id(98), trel::obj_id(97)};
        read_all(srl_of<id_vector>(), stored_ids, &ids);
        ASSERT_EQ(ids.values.size(), numbers.size());
        for (std::size_t i = 0; i < numbers.size(); ++i)
            EXPECT_EQ(ids.values[i], trel::obj_id(std::uint64_t(1000 + numbers[i]))) << i;

        offset_vector offset;
        read_all(srl_of<offset_vector>(), stored_ints, &offset);
        ASSERT_EQ(offset.values.size(), numbers.size());
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_EQ(offset.values[i].v, numbers[i]) << i;
            // unstored keeps the -1 its initializer gave it, which shows that reading touched
            // nothing but v.
            EXPECT_EQ(offset.values[i].unstored, -1) << i;
        }

        wide_vector wide;
        read_all(srl_of<wide_vector>(), stored_ints, &wide);
        ASSERT_EQ(wide.values.size(), numbers.size());
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_EQ(wide.values[i].v, numbers[i]) << i;
            EXPECT_EQ(wide.values[i].unstored, -1) << i;
        }

        // Written back, each gives the bytes it was read from: in one piece
        // only where the number is the whole item.
        EXPECT_EQ(body_of(srl_of<id_vector>(), &ids), stored_ids);
        // The -1 values of unstored must not show up in the body either, which a copy of whole
        // items would put there.
        EXPECT_EQ(body_of(srl_of<offset_vector>(), &offset), stored_ints);
        EXPECT_EQ(body_of(srl_of<wide_vector>(), &wide), stored_ints);
    }
}

} // namespace
} // namespace srltest
