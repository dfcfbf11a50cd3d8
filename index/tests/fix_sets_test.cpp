// The family of field-index sets: which set the factory makes for a field,
// the sets as stored objects, the plain interface, positions, the marking of
// changed sets and ambiguous field names.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <typeinfo>

#include "error/server_exceptions.h"
#include "index/tests/fix_test_support.h"

namespace fixtest {
namespace fix_sets_test {

using namespace trel;

// Checks sets through the registry, the serializer and the plain interface, without the query
// semantics. A set's class is read from its dynamic type, so a pointer to the base still tells
// which key type was made, and a null pointer reads as "none". Tests that need a file start from
// loaded_set, which attaches the field index, creates the file and loads it, in that order. The
// commit test replaces the database with a fake that records what is marked, and the last test
// feeds in a record from a mapped data file.
std::string set_class_of(const FIxSetBase* s) { return s ? cls_reg::get_cls(typeid(*s)).clsid().text() : "none"; }

TEST(FIxSetFactory, SetClassPerFieldClass)
{
    struct row {
        const cls_base& field;
        const char* set;
    };
    // Several field types share one set: both char and unsigned char lead to FIxSet<char>, and
    // long long leads to the set of signed long. Types without a set give a null pointer.
    const row rows[] = {
        {cls_reg::get_cls<bool>(), "FIxSet<bool>"},
        {cls_reg::get_cls<char>(), "FIxSet<char>"},
        {cls_reg::get_cls<unsigned char>(), "FIxSet<char>"},
        {cls_reg::get_cls<signed char>(), "FIxSet<signed char>"},
        {cls_reg::get_cls<wchar_t>(), "FIxSet<wchar_t>"},
        {cls_reg::get_cls<short>(), "FIxSet<signed short>"},
        {cls_reg::get_cls<unsigned short>(), "FIxSet<unsigned short>"},
        {cls_reg::get_cls<int>(), "FIxSet<signed int>"},
        {cls_reg::get_cls<unsigned int>(), "FIxSet<unsigned int>"},
        {cls_reg::get_cls<long>(), "FIxSet<signed long>"},
        {cls_reg::get_cls<long long>(), "FIxSet<signed long>"},
        {cls_reg::get_cls<unsigned long>(), "FIxSet<unsigned long>"},
        {cls_reg::get_cls<unsigned long long>(), "FIxSet<unsigned long>"},
        {cls_reg::get_cls<float>(), "FIxSet<float>"},
        {cls_reg::get_cls<double>(), "FIxSet<double>"},
        {cls_reg::get_cls<long double>(), "FIxSet<long double>"},
        {cls_reg::get_cls<std::string>(), "FIxSet<FIxString<std::string, 16> >"},
        {cls_reg::get_cls<obj_id>(), "FIxSet<__KMV_NS__::obj_id>"},
        {cls_reg::get_cls<std::wstring>(), "none"},
        {cls_reg::get_cls<trel::time_point>(), "none"},
        {cls_reg::get_cls<item>(), "none"},
    };
    for (const row& r : rows) {
        std::unique_ptr<FIxSetBase> s(FIxSetFactory().create(r.field));
        EXPECT_EQ(set_class_of(s.get()), r.set) << r.field.clsid().text();
    }
    // The typed forms answer only their own field class.
    std::unique_ptr<FIxSetBase> u(FIxSetFactory().create<unsigned char>(cls_id("trel::uint8")));
    // Asked by type, the factory keeps unsigned char, where the lookup by field class above gives
    // FIxSet<char>.
    EXPECT_EQ(set_class_of(u.get()), "FIxSet<unsigned char>");
    // The id names a 64-bit class, which does not fit int, so the answer is null and not a
    // converted set.
    EXPECT_EQ(FIxSetFactory().create<int>(cls_id("trel::sint64")), nullptr);
    std::unique_ptr<FIxSetBase> ll(FIxSetFactory().create<long long>(cls_id("trel::sint64")));
    EXPECT_EQ(set_class_of(ll.get()), "FIxSet<signed long long>");
}

// Every set class is written under its class id with its members and read
// back as the same class; its field index comes back through the pointer.
TEST(FIxSetFactory, EverySetRoundTripsThroughTheSerializer)
{
    FIxSetFactory::static_init();
    for_each_fix_key([]<class K>() {
        SCOPED_TRACE(fix_key<K>::set_class_id);
        loaded_set<K> s("value", obj_id(0x1122334455667788ULL));
        // Two flushes bring index_tx to 2, so a count that came back as zero would be noticed.
        s.set.flush();
        s.set.flush();
        ASSERT_EQ(s.set.index_tx(), 2u);
        EXPECT_EQ(data_file::serializer<FIxSet<K>>()->class_id().text(), fix_key<K>::set_class_id);

        // Declared before the set that is read back, so it is destroyed after it.
        std::unique_ptr<FieldIndex> owner;
        auto back = reread(s.set, owner);
        ASSERT_TRUE(back);
        EXPECT_EQ(set_class_of(back.get()), fix_key<K>::set_class_id);
        EXPECT_EQ(back->file_id(), obj_id(0x1122334455667788ULL));
        EXPECT_EQ(back->index_tx(), 2u);
        // The name is the file id as 16 hexadecimal digits, so it needs no stored member of its
        // own.
        EXPECT_EQ(back->filename(), "1122334455667788.fix");
        EXPECT_NE(owner, nullptr);
        // Loaded from the same directory it is the same, trusted file.
        back->field_index(&s.owner);
        // reread left this set without a field index, so one is attached before load, the same
        // order as in loaded_set.
        back->load(s.folder());
        EXPECT_TRUE(back->good());
    });
}

TEST(FIxSetFactory, MemberTablesOfTheSetClasses)
{
    // Joins name and class id of each member, so a renamed, retyped or reordered member of the
    // stored form fails the comparison. The cast to a reference throws if the class has no member
    // table.
    auto names = [](const cls_base& c) {
        std::vector<std::string> out;
        for (const auto& m : dynamic_cast<const cls_class_base&>(c).get_members())
            out.push_back(m->name().text() + ":" + m->get_cls().clsid().text());
        return out;
    };
    EXPECT_EQ(names(cls_reg::get_cls<FIxSetBase>()),
              (std::vector<std::string>{"_field_index:trel::FieldIndex*",
                                        "_nodes:std::map<trel::srl_bin_node_class*, trel::srl_bin_node* >"}));
    // Only the members that FIxSet adds are listed; those of the base stay in the base's own
    // table.
    EXPECT_EQ(names(cls_reg::get_cls<FIxSet<int>>()),
              (std::vector<std::string>{"_file_id:trel::object_id", "_index_tx:trel::uint64"}));
}

// A set read back under the interface's own class is an empty set that is not good.
TEST(FIxSetBase, PlainSetIsEmptyAndNotGood)
{
    // create returns an untyped pointer, so the cast must name the very class that the id asks
    // for.
    std::unique_ptr<FIxSetBase> s(static_cast<FIxSetBase*>(cls_reg::get_cls(cls_id("trel::FIxSetBase")).create()));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->good());
    EXPECT_EQ(s->field_index(), nullptr);
    // Counts are not negative, so a zero sum means that each of the six is zero.
    EXPECT_EQ(s->size() + s->block_size() + s->block_entry_count() + s->block_count() + s->cache_used() +
                  s->cache_capacity(),
              0u);
    EXPECT_EQ(s->filename(), "");
    EXPECT_TRUE(s->begin().empty());
    EXPECT_TRUE(s->end().empty());
    int v = 1;
    EXPECT_TRUE(s->lower_bound(obj_ref(&cls_reg::get_cls<int>(), &v)).empty());
    EXPECT_TRUE(s->upper_bound(obj_ref(&cls_reg::get_cls<int>(), &v)).empty());
    std::vector<obj_id> ids{obj_id(5)};
    std::string pattern = ".*";
    s->copy_ptr(s->begin(), s->end(), std::back_inserter(ids));
    s->string_match(obj_ref(&cls_reg::get_cls<std::string>(), &pattern), std::back_inserter(ids));
    // The list and the output are the same vector, which works only because this set appends
    // nothing: growth would invalidate the iterators being read.
    s->in(ids.begin(), ids.end(), std::back_inserter(ids));
    s->not_in(ids.begin(), ids.end(), std::back_inserter(ids));
    EXPECT_EQ(ids, std::vector<obj_id>{obj_id(5)});
}

TEST(FIxSetBase, FiguresOfTheKeyTypes)
{
    for_each_fix_key([]<class K>() {
        FIxSet<K> s;
        // Larger keys leave room for fewer entries: 4096 bytes shared by 168, 126 or 100 entries
        // allow at most 24, 32 or 40 whole bytes each.
        const std::uint64_t n = std::is_same_v<K, long double> ? 100 : std::is_same_v<K, fix_string_key> ? 126 : 168;
        EXPECT_EQ(s.block_size(), 4096u) << fix_key<K>::set_class_id;
        EXPECT_EQ(s.block_entry_count(), n) << fix_key<K>::set_class_id;
        // A typed set is good even before it has a file, unlike the plain base set.
        EXPECT_TRUE(s.good());
    });
}

TEST(FIxIterator, CopiesAreIndependentPositions)
{
    FIxIterator empty;
    FIxIterator empty_copy(empty);
    EXPECT_TRUE(empty_copy.empty());

    loaded_set<int> s;
    // Seven keys share 400 entries, so the order read back differs from the order of insertion.
    for (int i = 0; i < 400; ++i)
        s.set.tree()->insert({i % 7, obj_id(i + 1)});
    FIxIterator first = s.set.begin();
    std::vector<obj_id> all = ids_of([&](auto out) { s.set.copy_ptr(s.set.begin(), s.set.end(), out); });
    {
        FIxIterator copy(first);
        FIxIterator other = s.set.end();
        // Assignment replaces a position that already holds state, here the end of the set.
        other = copy;
        // Each position owns its own state; if it were shared, destroying the copies at the end of
        // this block would break the first one.
        EXPECT_NE(copy.priv(), first.priv());
        EXPECT_EQ(ids_of([&](auto out) { s.set.copy_ptr(other, s.set.end(), out); }), all);
    }
    // The copies are gone; the first position still reads the whole set.
    EXPECT_EQ(ids_of([&](auto out) { s.set.copy_ptr(first, s.set.end(), out); }), all);
    EXPECT_EQ(all.size(), 400u);
    // The end of a range is excluded, so a range from a position to itself is empty.
    EXPECT_TRUE(ids_of([&](auto out) { s.set.copy_ptr(first, first, out); }).empty());
    // Positions of another set or none are refused.
    loaded_set<int> other;
    // Both positions are valid and belong together, but to another set, so a check of the pair
    // alone would miss it.
    EXPECT_THROW(s.set.copy_ptr(other.set.begin(), other.set.end(), std::back_inserter(all)), std::invalid_argument);
    EXPECT_THROW(s.set.copy_ptr(FIxIterator(), s.set.end(), std::back_inserter(all)), std::invalid_argument);
}

// The database's client as the marking step sees it.
struct fake_client {
    std::vector<obj_ref> marked;
    bool fail = false;
    void updated(const obj_ref& r)
    {
        // Throws before recording, so a failed call leaves nothing in the list.
        if (fail)
            throw std::runtime_error("client down");
        marked.push_back(r);
    }
};
// Offers just dom(), which is enough because pre_commit accepts this unrelated type as its
// database.
struct fake_database {
    fake_client client;
    fake_client& dom() { return client; }
};

TEST(FIxSetBase, PreCommitMarksFieldIndexThenSetOnce)
{
    loaded_set<int> s;
    fake_database db;
    // Creating the file changed the set.
    ASSERT_TRUE(s.set.updated());
    db.client.fail = true;
    // The exception reaches the caller and the set stays marked as changed, so a later commit can
    // try again.
    EXPECT_THROW(s.set.pre_commit(db), std::runtime_error);
    EXPECT_TRUE(s.set.updated());
    db.client.fail = false;
    s.set.pre_commit(db);
    // The failed attempt recorded nothing, so the two entries come from the second call: the field
    // index first, then the set.
    ASSERT_EQ(db.client.marked.size(), 2u);
    EXPECT_EQ(db.client.marked[0].cls(), &cls_reg::get_cls<FieldIndex>());
    EXPECT_EQ(db.client.marked[0].ptr(), &s.owner);
    EXPECT_EQ(db.client.marked[1].cls()->clsid().text(), "FIxSet<signed int>");
    EXPECT_EQ(db.client.marked[1].ptr(), static_cast<void*>(&s.set));
    EXPECT_FALSE(s.set.updated());
    // The change flag is now clear, so a repeated call marks nothing and the list stays at two.
    s.set.pre_commit(db);
    EXPECT_EQ(db.client.marked.size(), 2u);
}

// A field name that two members share is refused before the set changes.
TEST(FIxSetBase, AmbiguousFieldNameNamesEveryPath)
{
    loaded_set<int> s("x");
    // The data file is declared after the set, so its map is released before the set's temporary
    // directory goes away.
    data_file data(s.dir / "store.tsf");
    twice t;
    auto l = data.append(t, obj_id(9));
    try {
        // The path x fits both a.x and b.x, and the exception lists them in member order.
        s.set.insert_record(obj_id(9), data.record<twice>(l), nullptr, false);
        FAIL() << "no error";
    } catch (const exception_ambiguous_fieldname& e) {
        EXPECT_EQ(std::string(e.what()), "Field name x is ambiguous: fixtest::twice::a.x, fixtest::twice::b.x");
    }
    EXPECT_EQ(s.set.size(), 0u);
    // The whole path names one field.
    loaded_set<int> one("b.x");
    // a.x stays 0, so a key of 4 proves that the value was read from b.
    t.b.x = 4;
    // Appending drops the current map, so records taken earlier must not be used after it; the
    // next record call maps the file again.
    auto l2 = data.append(t, obj_id(10));
    one.set.insert_record(obj_id(10), data.record<twice>(l2), nullptr, false);
    EXPECT_EQ(pairs_of(one.set), (std::vector<std::pair<int, obj_id>>{{4, obj_id(10)}}));
}

} // namespace fix_sets_test
} // namespace fixtest
