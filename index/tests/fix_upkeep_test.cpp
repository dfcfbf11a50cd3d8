// Upkeep of the field-index sets: the values of a field read out of real
// records in a mapped data file, updates, repeated stores and deletes, and
// records whose bodies are forged.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "store/object_tx_details.h"
#include "index/tests/fix_test_support.h"

namespace fixtest {
namespace fix_upkeep_test {

using namespace trel;

template <class K>
using pairs = std::vector<std::pair<K, obj_id>>;

// The pairs a set of key K over `field` holds after the record of `object`
// went in as a new object.
// A pointer field of the object points at an object with the id 0x7a.
template <class K, class C = item>
pairs<K> indexed(const char* field, const C& object, const void* pointed = nullptr)
{
    const obj_id id(0x77);
    loaded_set<K> s(field);
    data_file data(s.dir / "store.tsf");
    data.model.ids[pointed] = obj_id(0x7a);
    auto l = data.append(object, id);
    s.set.insert_record(id, data.template record<C>(l), nullptr, false);
    EXPECT_TRUE(s.set.updated());
    return pairs_of(s.set);
}

TEST(FIxSetUpkeep, ValuesOfEachFieldKind)
{
    const obj_id id(0x77);
    item x;
    x.number = 3;
    x.real = 2.5;
    x.text = "abc";
    target t;
    x.ptr = &t;
    x.numbers = {5, 5, 7};
    x.other = obj_id(0x99);
    x.link = trel::ref<target>(obj_id(0x55));
    x.letter = 'q';
    x.big = 1.25L;
    x.words = {"pear", "apple"};
    x.flag = true;
    x.byte = 200;

    EXPECT_EQ(indexed<int>("number", x), (pairs<int>{{3, id}}));
    EXPECT_EQ(indexed<double>("real", x), (pairs<double>{{2.5, id}}));
    EXPECT_EQ(indexed<fix_string_key>("text", x), (pairs<fix_string_key>{{fix_string_key("abc"), id}}));
    EXPECT_EQ(indexed<obj_id>("ptr", x, &t), (pairs<obj_id>{{obj_id(0x7a), id}}));
    EXPECT_EQ(indexed<obj_id>("link", x), (pairs<obj_id>{{obj_id(0x55), id}}));
    EXPECT_EQ(indexed<obj_id>("other", x), (pairs<obj_id>{{obj_id(0x99), id}}));
    EXPECT_EQ(indexed<int>("numbers", x), (pairs<int>{{5, id}, {5, id}, {7, id}}));
    EXPECT_EQ(indexed<char>("letter", x), (pairs<char>{{'q', id}}));
    EXPECT_EQ(indexed<char>("byte", x), (pairs<char>{{char(-56), id}}));
    EXPECT_EQ(indexed<long double>("big", x), (pairs<long double>{{1.25L, id}}));
    EXPECT_EQ(indexed<bool>("flag", x), (pairs<bool>{{true, id}}));
    EXPECT_EQ(indexed<fix_string_key>("words", x),
              (pairs<fix_string_key>{{fix_string_key("apple"), id}, {fix_string_key("pear"), id}}));
    // No such field: the default key, once.
    EXPECT_EQ(indexed<int>("missing", x), (pairs<int>{{0, id}}));
    EXPECT_EQ(indexed<fix_string_key>("missing", x), (pairs<fix_string_key>{{fix_string_key(""), id}}));
    EXPECT_EQ(indexed<obj_id>("missing", x), (pairs<obj_id>{{obj_id(), id}}));

    // Strings keep 16 characters; two that agree in them share a key.
    x.text = "abcdefghijklmnopqrst";
    EXPECT_EQ(indexed<fix_string_key>("text", x), (pairs<fix_string_key>{{fix_string_key("abcdefghijklmnop"), id}}));
    // Empty sequences give nothing, empty maps too.
    x.numbers.clear();
    EXPECT_TRUE(indexed<int>("numbers", x).empty());
    EXPECT_TRUE(indexed<int>("pairs", x).empty());
    // A map that holds entries cannot be indexed.
    x.pairs = {{1, 2}};
    EXPECT_THROW(indexed<int>("pairs", x), incompatible_type_for_field_index);
    // A field whose values are no key of the set: text into a number set.
    EXPECT_THROW(indexed<int>("text", x), incompatible_type_for_field_index);
    EXPECT_THROW(indexed<fix_string_key>("number", x), incompatible_type_for_field_index);
    EXPECT_THROW(indexed<int>("ptr", x, &t), incompatible_type_for_field_index);
}

// A later form of the class stores the field wider: its value is converted
// to the set's key, never copied past it.
TEST(FIxSetUpkeep, WiderStoredFieldIsConverted)
{
    item_wide w;
    w.number = (1L << 40) + 9;
    EXPECT_EQ(indexed<int>("number", w), (pairs<int>{{9, obj_id(0x77)}}));
    EXPECT_EQ(indexed<double>("number", w), (pairs<double>{{double((1L << 40) + 9), obj_id(0x77)}}));
}

struct versions {
    loaded_set<int> s{"numbers"};
    data_file data{s.dir / "store.tsf"};
    std::vector<data_file::location> stored;

    fix_record store(std::vector<int> values)
    {
        item x;
        x.numbers = std::move(values);
        stored.push_back(data.append(x, obj_id(5), int(stored.size())));
        return data.record<item>(stored.back());
    }
    fix_record at(std::size_t v) { return data.record<item>(stored[v]); }
};

TEST(FIxSetUpkeep, UpdatesReplaceThePairsOfTheObject)
{
    const obj_id id(5), other(6);
    struct row {
        const char* what;
        std::vector<int> before;
        std::vector<int> after;
        bool previous_known; // the previous record is handed in
    };
    const row rows[] = {
        {"value changed", {3}, {4}, true},
        {"value unchanged", {3}, {3}, true},
        {"sequence changed", {5, 5, 7}, {7, 8}, true},
        {"sequence emptied", {5, 5}, {}, true},
        {"value changed, previous record unknown", {3}, {4}, false},
        {"sequence changed, previous record unknown", {5, 5, 7}, {5}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        versions v;
        // Another object with the same values stays as it is.
        item neighbour;
        neighbour.numbers = r.before;
        auto ln = v.data.append(neighbour, other);
        fix_record first = v.store(r.before);
        v.s.set.insert_record(other, v.data.record<item>(ln), nullptr, false);
        v.s.set.insert_record(id, first, nullptr, false);
        fix_record second = v.store(r.after);
        fix_record previous = v.at(0);
        v.s.set.insert_record(id, second, r.previous_known ? &previous : nullptr, true);
        pairs<int> expected;
        for (int k : r.before)
            expected.push_back({k, other});
        for (int k : r.after)
            expected.push_back({k, id});
        std::sort(expected.begin(), expected.end(), cmpkv<int>());
        EXPECT_EQ(pairs_of(v.s.set), expected);
    }
}

// The same version stored twice (a replay, a class reached on two paths)
// leaves one set of pairs.
TEST(FIxSetUpkeep, StoringTheSameVersionAgainKeepsOnePairEach)
{
    versions v;
    fix_record r = v.store({5, 5, 7});
    v.s.set.insert_record(obj_id(5), r, nullptr, false);
    v.s.set.insert_record(obj_id(5), r, nullptr, false);
    fix_record previous = v.at(0);
    v.s.set.insert_record(obj_id(5), r, &previous, true);
    EXPECT_EQ(pairs_of(v.s.set), (pairs<int>{{5, obj_id(5)}, {5, obj_id(5)}, {7, obj_id(5)}}));
    EXPECT_EQ(v.s.set.size(), 3u);
}

TEST(FIxSetUpkeep, DeletesRemoveEveryPairOfTheObject)
{
    for (bool by_keys : {true, false}) {
        SCOPED_TRACE(by_keys ? "by the keys of the last record" : "by a walk");
        versions v;
        fix_record r = v.store({5, 5, 7});
        item keep;
        keep.numbers = {5};
        auto lk = v.data.append(keep, obj_id(9));
        v.s.set.insert_record(obj_id(9), v.data.record<item>(lk), nullptr, false);
        r = v.at(0);
        v.s.set.insert_record(obj_id(5), r, nullptr, false);
        v.s.set.updated(false);
        v.s.set.erase_record(obj_id(5), by_keys ? &r : nullptr);
        EXPECT_EQ(pairs_of(v.s.set), (pairs<int>{{5, obj_id(9)}}));
        EXPECT_TRUE(v.s.set.updated());
        // An object without pairs changes nothing.
        v.s.set.updated(false);
        v.s.set.erase_record(obj_id(5), by_keys ? &r : nullptr);
        EXPECT_FALSE(v.s.set.updated());
        EXPECT_EQ(v.s.set.size(), 1u);
    }
}

// An object's entry as the store keeps it: its versions, newest first, each
// naming its record in the data file and its serializer.
struct store_entry {
    explicit store_entry(obj_id id) : details(id) {}
    void push(data_file::location l, const srl_id& serializer, bool deleted = false)
    {
        auto* n = new object_tx_details::version_node();
        n->value.txid = ++txid;
        n->value.location.pos = std::int64_t(l.pos);
        n->value.location.size = std::int64_t(l.size);
        n->value.location.srl = serializer;
        n->value.location.flags = deleted ? 1 : 0;
        details.versions.push(n);
    }
    object_tx_details details;
    std::uint64_t txid = 0;
};

// A value refused through the store's entries names the member of the index
// (and its class, when the index names it) and says why.
TEST(FIxSetUpkeep, RefusalsNameTheFieldAndSayWhy)
{
    struct row {
        const char* field;
        const char* expected;
    };
    const row rows[] = {
        {"pairs", "Field pairs cannot be indexed: it is a map, whose entries no index holds (index a member of a "
                  "simple type, or a sequence of one)"},
        {"fixtest::item::text",
         "Field text of class fixtest::item cannot be indexed: its values are strings and the index's key type is "
         "not a string"},
        {"fixtest::item::ptr",
         "Field ptr of class fixtest::item cannot be indexed: its values are object ids and the index's key type is "
         "not an object id"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.field);
        loaded_set<int> s(r.field);
        data_file data(s.dir / "store.tsf");
        item x;
        x.pairs = {{1, 2}};
        x.text = "abc";
        store_entry e(obj_id(5));
        e.push(data.append(x, obj_id(5)), data_file::serializer<item>()->id());
        try {
            s.set.insert(data.base(), data_file::serializer<item>(), &e.details, false);
            ADD_FAILURE() << "not refused";
        } catch (const incompatible_type_for_field_index& refusal) {
            EXPECT_STREQ(refusal.what(), r.expected);
        }
    }
}

// Through the store's entries: an update takes the old pairs out by the keys
// of the previous record, a delete by the keys of the last one, once the set
// knows their serializer; otherwise by a walk. A stray pair of the object,
// which no record holds, tells which road was taken.
TEST(FIxSetUpkeep, EntriesOfTheStore)
{
    struct row {
        const char* what;
        bool serializer_known;
        bool stray_left;
    };
    for (const row& r : {row{"serializer known: by keys", true, true}, row{"serializer unknown: by walk", false, false}}) {
        SCOPED_TRACE(r.what);
        versions v;
        srl_bin_node_class* serializer = data_file::serializer<item>();
        const srl_id unknown = srl_id();
        const obj_id id(5);
        v.store({3, 4});
        v.store({4, 9});
        store_entry e(id);
        e.push(v.stored[0], r.serializer_known ? serializer->id() : unknown);
        v.s.set.insert(v.data.base(), serializer, &e.details, false);
        v.s.set.tree()->insert({100, id});
        e.push(v.stored[1], serializer->id());
        v.s.set.insert(v.data.base(), serializer, &e.details, true);
        pairs<int> expected{{4, id}, {9, id}};
        if (r.stray_left)
            expected.push_back({100, id});
        EXPECT_EQ(pairs_of(v.s.set), expected);

        // The delete repeats the last record.
        e.push(v.stored[1], r.serializer_known ? serializer->id() : unknown, true);
        v.s.set.erase(&e.details);
        EXPECT_EQ(pairs_of(v.s.set), (r.stray_left ? pairs<int>{{100, id}} : pairs<int>{}));
    }
    // A set that has not met the data file yet walks.
    versions v;
    store_entry e(obj_id(5));
    v.store({3});
    e.push(v.stored[0], data_file::serializer<item>()->id(), true);
    v.s.set.tree()->insert({3, obj_id(5)});
    v.s.set.tree()->insert({8, obj_id(5)});
    v.s.set.erase(&e.details);
    EXPECT_EQ(v.s.set.size(), 0u);
    // An entry without versions or a serializer cannot be read.
    store_entry empty(obj_id(6));
    EXPECT_THROW(v.s.set.insert(v.data.base(), data_file::serializer<item>(), &empty.details, false),
                 incompatible_type_for_field_index);
    EXPECT_THROW(v.s.set.insert(v.data.base(), nullptr, &e.details, false), incompatible_type_for_field_index);
}

TEST(FIxSetUpkeep, BulkLoadOfStoreEntries)
{
    versions v;
    srl_bin_node_class* serializer = data_file::serializer<item>();
    std::vector<std::unique_ptr<store_entry>> entries;
    for (int i = 0; i < 3; ++i) {
        v.store({i, 10 + i});
        entries.push_back(std::make_unique<store_entry>(obj_id(std::uint64_t(i + 1))));
        entries.back()->push(v.stored.back(), serializer->id());
    }
    const char* data = v.data.base();
    bool with_serializer = true;
    auto feed = [&](std::vector<FIxSetBase::feed_item>& out, unsigned long n) -> unsigned long {
        unsigned long k = 0;
        for (; k < n && k < entries.size(); ++k)
            out.emplace_back(data, with_serializer ? serializer : nullptr, &entries[k]->details);
        return k;
    };
    v.s.set.bulk_load(v.s.folder(), 3, feed);
    EXPECT_EQ(pairs_of(v.s.set), (pairs<int>{{0, obj_id(1)}, {1, obj_id(2)}, {2, obj_id(3)},
                                             {10, obj_id(1)}, {11, obj_id(2)}, {12, obj_id(3)}}));
    // An object whose serializer the database does not know ends the load.
    v.s.set.clear();
    with_serializer = false;
    EXPECT_THROW(v.s.set.bulk_load(v.s.folder(), 3, feed), incompatible_type_for_field_index);
    EXPECT_EQ(v.s.set.size(), 0u);
}

// A forged string length in a body: refused, and nothing past the record is
// read. The record ends where an unreadable page begins.
TEST(FIxSetUpkeep, ForgedBodyIsRefusedWithoutReadingPastTheRecord)
{
    loaded_set<fix_string_key> s("text");
    data_file data(s.dir / "store.tsf");
    item x;
    x.number = 1;
    x.text = "abc";
    auto l = data.append(x, obj_id(3));
    const fix_record good = data.record<item>(l);
    const std::size_t text_at = std::size_t(good.body - (data.base() + l.pos)) + 4 + 8; // after number and real
    std::string record = data.bytes().substr(l.pos, l.size);

    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t room = (record.size() / page + 1) * page;
    void* area = ::mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(area) + room, page, PROT_NONE), 0);
    char* at = static_cast<char*>(area) + room - record.size();

    struct row {
        const char* what;
        std::size_t offset; // in the record
        std::int64_t value;
    };
    const row rows[] = {
        {"string length beyond the record", text_at, std::int64_t(1) << 40},
        {"string length just past the body", text_at, 200},
        {"negative string length", text_at, -1},
        {"body offset beyond the record", 28, 1'000'000},
        {"footer offset before the body", 36, 10},
        {"record size not the stored size", 12, 99},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::memcpy(at, record.data(), record.size());
        std::memcpy(at + r.offset, &r.value, 8);
        EXPECT_THROW(
            {
                const fix_record forged = fix_record_at(good.serializer, at, record.size());
                s.set.insert_record(obj_id(3), forged, nullptr, false);
            },
            incompatible_type_for_field_index);
        EXPECT_EQ(s.set.size(), 0u);
    }
    // The same bytes unforged are read.
    std::memcpy(at, record.data(), record.size());
    s.set.insert_record(obj_id(3), fix_record_at(good.serializer, at, record.size()), nullptr, false);
    EXPECT_EQ(pairs_of(s.set), (pairs<fix_string_key>{{fix_string_key("abc"), obj_id(3)}}));
    // A record without a serializer cannot be read.
    EXPECT_THROW(s.set.insert_record(obj_id(4), fix_record{nullptr, good.body, good.size}, nullptr, false),
                 incompatible_type_for_field_index);
    ::munmap(area, room + page);
}

} // namespace fix_upkeep_test
} // namespace fixtest
