// Field indices of a type index: how they are found, created for the kinds
// of members, built from the stored objects, erased, rebuilt, cleared,
// re-opened, and how they show in a listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalogue/index_options.h"
#include "catalogue/option_value.h"
#include "error/server_exceptions.h"
#include "index/tests/index_test_support.h"

namespace fieldindex_test {

using namespace ixtest;
using trel::FieldIndex;
using trel::TypeIndex;
using trel::testkit::log_capture;
using trel::testkit::session_in;

constexpr std::uint64_t shape_count = 20;

// A type index of Shapes with objects 1..20 committed: x = 10 * id,
// inner.x = id, numbers = {id, id + 1}; object 20 alone has a table entry.
class shapes_db {
public:
    explicit shapes_db(bool table_entry = true) : index(f.index_of("ixtest::Shapes")), s(f.cache)
    {
        index->post_internalize(*f.host);
        std::map<std::uint64_t, std::string> records;
        for (std::uint64_t id = 1; id <= shape_count; ++id)
            records[id] = record_of(make(id, 0, table_entry), id, 0);
        commit(*f.cache, s.s, records);
    }
    static Shapes make(std::uint64_t id, int shift = 0, bool table_entry = true)
    {
        Shapes x;
        x.x = int(id) * 10 + shift;
        x.inner.x = int(id);
        x.other.y = int(id);
        x.numbers = {int(id), int(id) + 1};
        if (id == shape_count && table_entry)
            x.table = {{1, 2}};
        return x;
    }
    std::size_t fix_files() const
    {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(f.dirs->dir().str()))
            n += e.path().extension() == ".fix" ? 1 : 0;
        return n;
    }

    index_fixture f;
    owned_index index;
    session_in s;
};

trel::option_set cache_of(int blocks)
{
    trel::option_set o;
    o.add(trel::option("cache_size", blocks));
    return o;
}

TEST(FieldIndexCreate, KeysAndValueClassesByKindOfMember)
{
    shapes_db db;
    const std::string obj_id_class = trel::cls_reg::get_cls<obj_id>().clsid().text();
    struct create_case {
        const char* name;
        const char* key;
        std::string value_class;
    };
    const create_case cases[] = {
        {"ixtest::Shapes::x", "ixtest::Shapes::x", "trel::sint32"},
        {"inner.x", "ixtest::Shapes::inner.x", "trel::sint32"},
        {"ptr", "ixtest::Shapes::ptr", obj_id_class},
        {"link", "ixtest::Shapes::link", obj_id_class},
        {"numbers", "ixtest::Shapes::numbers", "trel::sint32"},
        {"pointers", "ixtest::Shapes::pointers", obj_id_class},
    };
    for (const create_case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldIndex* fi = db.index->create_field_index(db.s.s, c.name, trel::index_options::default_field_index_options());
        ASSERT_NE(fi, nullptr);
        // Kept under the class-qualified path, whatever form was asked for.
        EXPECT_EQ(fi->fieldname().text(), c.key);
        EXPECT_EQ(fi->fieldtype().text(), c.value_class);
        EXPECT_TRUE(fi->usable());
        EXPECT_EQ(fi->status().code(), trel::index_status::good);
        EXPECT_EQ(fi->type_index(), db.index.get());
        std::shared_lock l(db.index->lock());
        EXPECT_EQ(db.index->field_index(c.name), fi);
        EXPECT_EQ(db.index->field_index(c.key), fi);
    }
    // Each creation was committed with the type index.
    EXPECT_EQ(db.f.client.commit_count(), std::size(cases));
    // The values are the stored ones: a sequence gives one pair per item,
    // a null pointer the null id.
    std::shared_lock l(db.index->lock());
    std::vector<std::pair<int, obj_id>> expected;
    for (std::uint64_t id = 1; id <= shape_count; ++id) {
        expected.emplace_back(int(id), obj_id(id));
        expected.emplace_back(int(id) + 1, obj_id(id));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pairs_in<int>(*db.index->field_index("numbers")), expected);
    EXPECT_EQ(pairs_in<obj_id>(*db.index->field_index("ptr")).size(), shape_count);
    EXPECT_TRUE(pairs_in<obj_id>(*db.index->field_index("pointers")).empty());
}

TEST(FieldIndexCreate, RefusalsLeaveNothingBehind)
{
    shapes_db db;
    const std::size_t files = db.fix_files();
    struct refusal_case {
        const char* name;
        std::function<void()> create;
        std::function<void(const std::exception&)> check;
    };
    const auto defaults = trel::index_options::default_field_index_options();
    auto create = [&](const char* name) { db.index->create_field_index(db.s.s, name, defaults); };
    const refusal_case cases[] = {
        {"x", [&] { create("x"); },
         [](const std::exception& e) {
             // Three members end in x: the message lists their paths.
             ASSERT_NE(dynamic_cast<const trel::exception_ambiguous_fieldname*>(&e), nullptr);
             const std::string text = e.what();
             EXPECT_EQ(text.rfind("Field name x is ambiguous: ", 0), 0u) << text;
             EXPECT_EQ(std::count(text.begin(), text.end(), ','), 2) << text;
         }},
        {"nothing", [&] { create("nothing"); },
         [](const std::exception& e) {
             EXPECT_NE(dynamic_cast<const trel::exception_field_not_member_of_type*>(&e), nullptr);
             EXPECT_STREQ(e.what(), "Field nothing is not a member of class ixtest::Shapes");
         }},
        {"wide (a string class without a key type)", [&] { create("wide"); },
         [](const std::exception& e) {
             EXPECT_NE(dynamic_cast<const trel::exception_index_type_not_primitive*>(&e), nullptr);
             EXPECT_STREQ(e.what(), "Field wide of class ixtest::Shapes cannot be queried or indexed: its values "
                                    "are wide texts (std::wstring), which queries and indices do not compare");
         }},
        {"pairs (a container of objects)", [&] { create("pairs"); },
         [](const std::exception& e) {
             EXPECT_NE(dynamic_cast<const trel::exception_index_type_not_primitive*>(&e), nullptr);
             EXPECT_STREQ(e.what(), "Field pairs of class ixtest::Shapes cannot be queried or indexed: it is a "
                                    "container of objects of a class, whose members queries and indices do not "
                                    "reach");
         }},
        {"a class given for the values",
         [&] {
             db.index->create_field_index(db.s.s, trel::cls_reg::get_cls<Pair>(), "ixtest::Shapes::inner", defaults);
         },
         [](const std::exception& e) {
             EXPECT_NE(dynamic_cast<const trel::exception_index_type_not_primitive*>(&e), nullptr);
         }},
        // A map is refused before anything is built.
        {"table", [&] { create("table"); },
         [](const std::exception& e) {
             EXPECT_NE(dynamic_cast<const trel::exception_index_type_not_primitive*>(&e), nullptr);
             EXPECT_STREQ(e.what(), "Field table of class ixtest::Shapes cannot be queried or indexed: it is a map, "
                                    "whose entries queries and indices do not reach");
         }},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        bool thrown = false;
        try {
            c.create();
        } catch (const std::exception& e) {
            thrown = true;
            c.check(e);
        }
        EXPECT_TRUE(thrown);
        EXPECT_TRUE(db.index->field_indices().empty());
        EXPECT_EQ(db.fix_files(), files);
        EXPECT_EQ(db.f.client.commit_count(), 0u);
    }
    // A member of a subclass is no field of the base class's index, though
    // the subclass's objects are in it.
    auto a = db.f.index_of("ixtest::A");
    auto b = db.f.index_of("ixtest::B");
    b->parent(a.get());
    B object;
    commit(*db.f.cache, db.s.s, {{100, record_of(object, 100, 0)}});
    EXPECT_EQ(a->ids().size(), 1u);
    EXPECT_THROW(a->create_field_index(db.s.s, "b", defaults), trel::exception_field_not_member_of_type);
    EXPECT_NE(b->create_field_index(db.s.s, "b", defaults), nullptr);
}

TEST(FieldIndexCreate, EmptyIndexWithoutSerializerOrDefinitionRaisesAndExistingKeyKeepsItsOptions)
{
    shapes_db db;
    auto empty = db.f.index_of("ixtest::Counter");
    empty->post_internalize(*db.f.host);
    // No object and no definition of the class tell its fields: refused
    // with that reason, and nothing made.
    EXPECT_THROW(empty->create_field_index(db.s.s, "value", cache_of(50)), trel::exception_typeindex_init_error);
    EXPECT_TRUE(empty->field_indices().empty());

    FieldIndex* fi = db.index->create_field_index(db.s.s, "inner.x", cache_of(50));
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->cache_capacity(), 50u);
    EXPECT_EQ(db.index->create_field_index(db.s.s, "inner.x", cache_of(70)), fi);
    EXPECT_EQ(fi->cache_capacity(), 50u);
    ASSERT_NE(fi->options().find("cache_size"), nullptr);
    EXPECT_TRUE(fi->options().find("cache_size")->value()->equals(trel::option_value_<int>(50)));
}

TEST(FieldIndexCreate, ShortNamesFindButEraseAndRebuildTakeTheKey)
{
    shapes_db db;
    FieldIndex* inner = db.index->create_field_index(db.s.s, "inner.x", cache_of(50));
    FieldIndex* other = db.index->create_field_index(db.s.s, "other.y", cache_of(50));
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(other, nullptr);
    {
        std::shared_lock l(db.index->lock());
        EXPECT_EQ(db.index->field_index("other.y"), other);
        EXPECT_EQ(db.index->field_index("ixtest::Shapes::other.y"), other);
        EXPECT_EQ(db.index->field_index("nothing"), nullptr);
        // A name resolves as creating an index resolves it, whichever
        // indices exist: "y" names a member of inner and one of other;
        // inner.y has no index of its own; "inner" holds an object and
        // "ixtest::Shapes" is the class, of which no index holds values.
        EXPECT_THROW(db.index->field_index("y"), trel::exception_ambiguous_fieldname);
        EXPECT_EQ(db.index->field_index("inner.y"), nullptr);
        EXPECT_EQ(db.index->field_index("inner"), nullptr);
        EXPECT_EQ(db.index->field_index("ixtest::Shapes"), nullptr);
    }
    EXPECT_THROW(db.index->create_field_index(db.s.s, "y", cache_of(50)), trel::exception_ambiguous_fieldname);
    log_capture log;
    db.index->erase_field_index(db.s.s, "inner.x");
    EXPECT_EQ(db.index->rebuild_field_index(db.s.s, "inner.x"), nullptr);
    EXPECT_EQ(db.index->field_indices().size(), 2u);
    EXPECT_TRUE(log.has("erase_field_index erasing failed, index ixtest::Shapes::inner.x not found"));
    EXPECT_TRUE(log.has("rebuild_field_index erasing failed, index ixtest::Shapes::inner.x not found"));

    // A rebuild makes the index anew, with a new file and the default options.
    const std::string key = inner->fieldname().text();
    const std::string old_file = db.f.file(inner->filename());
    const std::size_t commits = db.f.client.commit_count();
    FieldIndex* again = db.index->rebuild_field_index(db.s.s, key);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->fieldname().text(), key);
    EXPECT_EQ(again->options(), trel::index_options::default_field_index_options());
    EXPECT_EQ(again->cache_capacity(), 1000u);
    EXPECT_FALSE(trel::filepath(old_file).exists());
    EXPECT_TRUE(trel::filepath(db.f.file(again->filename())).exists());
    EXPECT_EQ(pairs_in<int>(*again).size(), shape_count);
    EXPECT_EQ(db.f.client.commit_count(), commits + 1);

    // An interrupted rebuild keeps the index it would have replaced, its
    // file and its pairs, and commits nothing.
    db.s.s.cancel_current_operation();
    EXPECT_THROW(db.index->rebuild_field_index(db.s.s, key), trel::exception_operation_cancelled);
    db.s.s.clear_cancel_flag();
    EXPECT_EQ(db.index->field_indices().at(trel::field_name(key)), again);
    EXPECT_TRUE(trel::filepath(db.f.file(again->filename())).exists());
    EXPECT_EQ(pairs_in<int>(*again).size(), shape_count);
    EXPECT_EQ(db.f.client.commit_count(), commits + 1);

    // An erase removes the index and its file, and is committed.
    const std::string file = db.f.file(other->filename());
    db.index->erase_field_index(db.s.s, other->fieldname());
    EXPECT_FALSE(trel::filepath(file).exists());
    EXPECT_EQ(db.index->field_indices().size(), 1u);
    EXPECT_EQ(db.f.client.commit_count(), commits + 2);
}

TEST(FieldIndexUpkeep, CommitsAndDeletesReachTheFieldIndex)
{
    shapes_db db;
    FieldIndex* fi = db.index->create_field_index(db.s.s, "ixtest::Shapes::x", cache_of(50));
    ASSERT_NE(fi, nullptr);
    // Version 1 of objects 1..5 moves x by one; objects 6..8 go.
    std::map<std::uint64_t, std::string> updates;
    for (std::uint64_t id = 1; id <= 5; ++id)
        updates[id] = record_of(shapes_db::make(id, 1), id, 1);
    commit(*db.f.cache, db.s.s, updates);
    trel::testkit::erase_ids(*db.f.cache, db.s.s, {6, 7, 8});
    std::vector<std::pair<int, obj_id>> expected;
    for (std::uint64_t id = 1; id <= shape_count; ++id)
        if (id < 6 || id > 8)
            expected.emplace_back(int(id) * 10 + (id <= 5 ? 1 : 0), obj_id(id));
    std::sort(expected.begin(), expected.end());
    std::shared_lock l(db.index->lock());
    EXPECT_EQ(pairs_in<int>(*fi), expected);
    EXPECT_EQ(db.index->ids().size(), shape_count - 3);
}

TEST(FieldIndexUpkeep, AnObjectTheIndexCannotTakeMarksItForRebuild)
{
    shapes_db db(false);
    // Made for the map's values, which a query or index request refuses:
    // a stored value that yields no key is what the test needs.
    FieldIndex* fi =
        db.index->create_field_index(db.s.s, trel::cls_reg::get_cls<int>(), "ixtest::Shapes::table", cache_of(50));
    ASSERT_NE(fi, nullptr);
    EXPECT_TRUE(db.index->good());
    // A map with entries yields no key: the commit stands, the index does not.
    commit(*db.f.cache, db.s.s, {{21, record_of(shapes_db::make(shape_count), 21, 0)}});
    EXPECT_EQ(db.f.db.failures.load(), 1);
    EXPECT_TRUE(db.index->ids().contains(obj_id(21)));
    EXPECT_EQ(fi->status().code(), trel::index_status::failed);
    EXPECT_FALSE(fi->usable());
    EXPECT_FALSE(db.index->good());
    {
        std::lock_guard l(db.f.host->catalogue_mutex());
        db.index->pre_commit(*db.f.host);
    }
    // Recorded so that the next start does not trust the file.
    db.index->load(db.f.host->typeindex_dir());
    EXPECT_FALSE(db.index->good());
    // The rebuild that follows clears it.
    db.index->clear(*db.f.host);
    EXPECT_TRUE(fi->usable());
}

TEST(FieldIndexLifecycle, ClearReplacesTheFileAndEnablesAnIndexThatFailedToOpen)
{
    shapes_db db;
    FieldIndex* fi = db.index->create_field_index(db.s.s, "ixtest::Shapes::x", cache_of(50));
    ASSERT_NE(fi, nullptr);
    const std::string first_file = db.f.file(fi->filename());

    // The set's file is gone: re-opening fails, disables the index and
    // makes its type index not good.
    std::filesystem::remove(first_file);
    {
        log_capture log;
        db.index->post_internalize(*db.f.host);
        // One line naming the file and the field, and why.
        EXPECT_TRUE(log.has_prefix("Field index file " + first_file +
                                   " of ixtest::Shapes::x is not used: Field index file does not exist"));
    }
    EXPECT_FALSE(fi->enabled());
    EXPECT_EQ(fi->status().code(), trel::index_status::failed);
    EXPECT_FALSE(fi->usable());
    EXPECT_FALSE(db.index->good());

    // The database clears all indices and passes every object again.
    db.index->clear(*db.f.host);
    EXPECT_TRUE(fi->enabled());
    EXPECT_EQ(fi->size(), 0u);
    const std::string second_file = db.f.file(fi->filename());
    EXPECT_NE(second_file, first_file);
    std::vector<std::uint64_t> all;
    for (std::uint64_t id = 1; id <= shape_count; ++id)
        all.push_back(id);
    std::vector<trel::object_tx_details*> entries = db.f.cache->read_oi(db.s.s, trel::testkit::ids_of(all));
    db.f.db.update_indices(0, entries);
    EXPECT_EQ(fi->size(), shape_count);
    EXPECT_TRUE(fi->usable());

    // A clear of a working index removes the file it replaces.
    db.index->clear(*db.f.host);
    EXPECT_FALSE(trel::filepath(second_file).exists());
    EXPECT_TRUE(trel::filepath(db.f.file(fi->filename())).exists());
    EXPECT_EQ(db.fix_files(), 1u);
}

TEST(FieldIndexListing, DescriptionShowsEveryFieldIndexWithItsFigures)
{
    shapes_db db;
    // Made on the side of a query: it is in the listing like any other.
    FieldIndex* fi = db.index->create_field_index(db.s.s, "numbers", trel::index_options::default_field_index_options());
    ASSERT_NE(fi, nullptr);
    const std::unique_ptr<trel::type_index> d = db.index->describe();
    EXPECT_EQ(d->type().text(), "ixtest::Shapes");
    EXPECT_EQ(d->object_count(), shape_count);
    EXPECT_EQ(d->file_path(), db.f.file(db.index->filename()));
    EXPECT_EQ(d->ix_type(), trel::index_type::hashmap);
    EXPECT_EQ(d->srl_end() - d->srl_begin(), 1);
    ASSERT_EQ(d->mbr_end() - d->mbr_begin(), 1);
    const trel::field_index& fd = **d->mbr_begin();
    EXPECT_EQ(fd.name().text(), "ixtest::Shapes::numbers");
    EXPECT_EQ(fd.field_type().text(), "trel::sint32");
    EXPECT_EQ(fd.status().code(), trel::index_status::good);
    EXPECT_EQ(fd.ix_type(), trel::index_type::btree);
    EXPECT_EQ(fd.object_count(), 2 * shape_count);
    EXPECT_EQ(fd.file_path(), db.f.file(fi->filename()));
    EXPECT_EQ(fd.file_size(), std::filesystem::file_size(fd.file_path()));
    EXPECT_EQ(fd.block_size(), 4096u);
    EXPECT_EQ(fd.options(), trel::index_options::default_field_index_options());
    EXPECT_EQ(fd.owner(), d.get());
}

} // namespace fieldindex_test
