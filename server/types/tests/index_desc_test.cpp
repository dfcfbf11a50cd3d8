// Kinds and states of indices as clients see them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "server/types/index_desc.h"
#include "srl/bin/srl_bin.h"
#include "trel/rfx.h"

namespace {

using namespace trel;

// Each kind is named in three ways, by streaming, by conversion to a string and by conversion to a
// C string, and all three must agree.
TEST(index_type, NamesOfTheKinds)
{
    struct row {
        index_type type;
        const char* name;
    };
    // A default kind holds 0 and so shares its name with undefined. The value 3 is the first one
    // past the name table and 0xffffffff the largest possible; both must miss the table lookup.
    const row rows[] = {
        {index_type(), "undefined"},        {index_type::undefined, "undefined"},
        {index_type::hashmap, "hashmap"},   {index_type(2), "btree"},
        {index_type(3), "unknown"},         {index_type(0xffffffffu), "unknown"},
    };
    for (const row& r : rows) {
        std::ostringstream os;
        os << r.type;
        EXPECT_EQ(os.str(), r.name);
        EXPECT_EQ(std::string(r.type), r.name);
        EXPECT_STREQ(static_cast<const char*>(r.type), r.name);
    }
    // Equality compares the stored numbers, so a kind built from 2 equals the static btree object.
    EXPECT_EQ(index_type(index_type::value_btree()), index_type::btree);
    EXPECT_FALSE(index_type::btree == index_type::hashmap);
}

// Covers the text for each status code, with and without progress figures.
TEST(index_status, MessagesAndProgress)
{
    struct row {
        index_status status;
        const char* message;
    };
    // The default status is good (code 1), not uninitialized (code 0). The percentage is done *
    // 100 / total: 50 of 200 gives 25.00 and 1 of 3 gives 33.33. Only 0 and 0 together read as
    // starting, so 0 of 10 still shows its figures, and 7 of 0 shows 0.00% instead of dividing by
    // zero. Code 6 is the first one past the enum.
    const row rows[] = {
        {index_status(), "good"},
        {index_status(0), "uninitialized"},
        {index_status(2), "failed"},
        {index_status(4, 200, 50), "rebuilding (50 of 200 done 25.00%)"},
        {index_status(3, 10, 0), "rebuilding preprocess (0 of 10 done 0.00%)"},
        {index_status(5, 10, 10), "updating (10 of 10 done 100.00%)"},
        {index_status(4, 3, 1), "rebuilding (1 of 3 done 33.33%)"},
        {index_status(4, 0, 0), "rebuilding (starting)"},
        {index_status(5, 0, 0), "updating (starting)"},
        {index_status(5, 0, 7), "updating (7 of 0 done 0.00%)"},
        {index_status(6), "unknown index status"},
        {index_status(0xffff), "unknown index status"},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.status.message(), r.message);
    // The figures themselves are still written as they are.
    EXPECT_EQ(index_status(4, 0, 0).format_progress(), "(0 of 0 done 0.00%)");
}

// The members travel in this order under these names; a status written and
// read back is the same.
TEST(index_status, MemberTablesAndRoundTrip)
{
    // Lists a class's members as "name:type" in table order, so a renamed, retyped or moved member
    // fails the comparison. The cast to a reference throws std::bad_cast if the descriptor is not
    // one of a class.
    auto names = [](const cls_base& c) {
        std::vector<std::string> out;
        for (const auto* m : dynamic_cast<const cls_class_base&>(c).get_members())
            out.push_back(m->name().text() + ":" + m->get_cls().clsid().text());
        return out;
    };
    EXPECT_EQ(names(cls_reg::get_cls<index_type>()), std::vector<std::string>{"_type:trel::uint32"});
    EXPECT_EQ(names(cls_reg::get_cls<index_status>()),
              (std::vector<std::string>{"_code:trel::uint16", "_total_process_count:trel::uint64",
                                        "_progress_done:trel::uint64"}));
    // Compares addresses: the registry must hand out the class's own static descriptor, not a
    // second one.
    EXPECT_EQ(&cls_reg::get_cls<index_status>(), &index_status::_class);

    // A total of 2^40 does not fit in 32 bits, so a figure cut to that width on the way would
    // show.
    index_status s(4, 1ULL << 40, 12345);
    std::stringstream io;
    srl_bin().externalize_graph(io, cls_reg::get_cls<index_status>(), &s);
    void* out = nullptr;
    srl_bin().internalize_graph(io, cls_reg::get_cls<index_status>(), &out);
    // The reader returns the new object as an untyped pointer. The cast must name the class whose
    // descriptor was passed above, and the unique_ptr then deletes the object.
    std::unique_ptr<index_status> back(static_cast<index_status*>(out));
    EXPECT_EQ(back->code(), 4);
    EXPECT_EQ(back->total_process_count(), 1ULL << 40);
    EXPECT_EQ(back->progress_done(), 12345u);
}

} // namespace

namespace {

using namespace trel;

// A listing of two classes, B derived from A, with a field index on each.
std::unique_ptr<indices> listing()
{
    auto list = std::make_unique<indices>();
    auto* a = new type_index();
    auto* b = new type_index();
    // The list owns both descriptions from here on; the raw pointers stay usable for filling them
    // because the list stores only pointers.
    list->add(a);
    list->add(b);
    a->describe(cls_id("app::A"), "/db/aaaa.tix", index_type::hashmap, index_status());
    b->describe(cls_id("app::B"), "/db/bbbb.tix", index_type::hashmap, index_status(2));
    // One call sets both directions: A becomes a base of B, and B a subclass of A.
    b->add_base(a);
    // Only the figures set here differ from 0, and only A receives them; B keeps its zeros.
    index_figures tf;
    tf.object_count = 12;
    tf.file_size = 112;
    a->figures(tf);
    // This 2 is a file system error code, unrelated to the status code 2 (failed) that B was
    // described with.
    b->filesystem_error(2, "No such file or directory");
    option_set options;
    options.add(option("cache_size", 500));
    // Gives each class one field index whose name and path derive from its type index: for A they
    // are "app::A::number" and "/db/aaaa.tix.fix". The reading test rebuilds its expected values
    // by the same rule.
    for (type_index* t : {a, b}) {
        auto* f = new field_index();
        f->describe(cls_id("trel::sint32"), field_name(t->type().text() + "::number"), t->file_path() + ".fix",
                    index_type::btree, index_status(4, 200, 50));
        index_figures ff;
        ff.object_count = 30;
        ff.block_count = 2;
        ff.block_size = 4096;
        ff.block_entry_count = 168;
        ff.cache_capacity = 1000;
        ff.cache_used = 2;
        f->figures(ff);
        f->options(options);
        // Ownership passes to the type index here, which also becomes the field index's owner
        // link, so nothing in this function deletes f.
        t->add_field_index(f);
    }
    return list;
}

TEST(index_descriptions, LinksAndOwnership)
{
    auto list = listing();
    // Copies the pointers only; they dangle once the list is reset at the end of the test.
    std::vector<type_index*> types(list->begin(), list->end());
    ASSERT_EQ(types.size(), 2u);
    type_index* a = types[0];
    type_index* b = types[1];
    EXPECT_EQ(std::vector<type_index*>(b->base_begin(), b->base_end()), std::vector<type_index*>{a});
    EXPECT_EQ(std::vector<type_index*>(a->sub_begin(), a->sub_end()), std::vector<type_index*>{b});
    // Asserted rather than expected, since the next line dereferences the first element and an
    // empty range must stop the test.
    ASSERT_EQ(b->mbr_end() - b->mbr_begin(), 1);
    const field_index* f = *b->mbr_begin();
    EXPECT_EQ(f->owner(), b);
    EXPECT_EQ(f->status().message(), "rebuilding (50 of 200 done 25.00%)");
    EXPECT_EQ(b->filesystem_error_message(), "No such file or directory");
    // Deleting the list deletes every description once (the sanitizers
    // report a double or a missing delete).
    list.reset();
}

// A listing read back by a client: the pointers lead to the descriptions
// read in the same reply.
TEST(index_descriptions, ReadBackWithTheirLinks)
{
    // The descriptions form cycles: A and B point at each other, and each field index points back
    // at the type index that lists it. Writing and reading must keep these as links instead of
    // following them forever or duplicating objects.
    auto list = listing();
    std::stringstream io;
    srl_bin().externalize_graph(io, cls_reg::get_cls<indices>(), list.get());
    void* out = nullptr;
    srl_bin().internalize_graph(io, cls_reg::get_cls<indices>(), &out);
    // Owning the list is enough to free everything read, as its destructor deletes the type
    // indices and theirs the field indices.
    std::unique_ptr<indices> back(static_cast<indices*>(out));
    std::vector<type_index*> types(back->begin(), back->end());
    ASSERT_EQ(types.size(), 2u);
    type_index* a = types[0];
    type_index* b = types[1];
    EXPECT_EQ(a->type().text(), "app::A");
    EXPECT_EQ(b->file_path(), "/db/bbbb.tix");
    EXPECT_EQ(a->object_count(), 12u);
    EXPECT_EQ(a->file_size(), 112u);
    EXPECT_EQ(b->status().code(), 2);
    EXPECT_EQ(b->filesystem_error_code(), 2u);
    EXPECT_EQ(std::string(b->ix_type()), "hashmap");
    // Compares addresses, so a base link that led to a second copy of A, equal in content, would
    // fail.
    EXPECT_EQ(std::vector<type_index*>(b->base_begin(), b->base_end()), std::vector<type_index*>{a});
    EXPECT_EQ(std::vector<type_index*>(a->sub_begin(), a->sub_end()), std::vector<type_index*>{b});
    for (type_index* t : types) {
        ASSERT_EQ(t->mbr_end() - t->mbr_begin(), 1);
        const field_index* f = *t->mbr_begin();
        EXPECT_EQ(f->owner(), t);
        EXPECT_EQ(f->name().text(), t->type().text() + "::number");
        EXPECT_EQ(f->field_type().text(), "trel::sint32");
        EXPECT_EQ(f->file_path(), t->file_path() + ".fix");
        EXPECT_EQ(f->status().message(), "rebuilding (50 of 200 done 25.00%)");
        EXPECT_EQ(f->block_entry_count(), 168u);
        EXPECT_EQ(f->cache_used(), 2u);
        // The lookup yields a pointer, checked before use. The option was set as the number 500
        // and is compared through its text form.
        const option* cache = f->options().find("cache_size");
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->value()->str(), "500");
    }
}

TEST(index_descriptions, MemberTables)
{
    // Joins the members into one string with a space after each, the last included, which is why
    // every expected text ends in a space.
    auto names = [](const cls_base& c) {
        std::string out;
        for (const auto* m : dynamic_cast<const cls_class_base&>(c).get_members())
            out += m->name().text() + ":" + m->get_cls().clsid().text() + " ";
        return out;
    };
    // The run of eight figures that both classes list in the same order. _file_size stays out of
    // it because a field index has its _file_path in between, while a type index lists the path
    // near the start.
    const std::string figures = "_object_count:trel::uint64 _block_count:trel::uint64 _block_size:trel::uint64 "
                                "_block_entry_count:trel::uint64 _cache_capacity:trel::uint64 _cache_used:trel::uint64 "
                                "_update_buffer_size:trel::uint64 _update_buffer_used:trel::uint64 ";
    EXPECT_EQ(names(cls_reg::get_cls<indices>()), "_indices:std::vector<trel::type_index* > ");
    EXPECT_EQ(names(cls_reg::get_cls<type_index>()),
              "_type:trel::class_id _file_path:trel::string _base_indices:std::vector<trel::type_index* > "
              "_sub_indices:std::vector<trel::type_index* > _srl_ids:std::vector<trel::serializer_id > "
              "_mbr_indices:std::vector<trel::field_index* > _index_type:trel::index_type "
              "_status:trel::index_status " +
                  figures +
                  "_file_size:trel::uint64 _filesystem_error_code:trel::uint64 "
                  "_filesystem_error_message:trel::string _options:trel::option_set ");
    EXPECT_EQ(names(cls_reg::get_cls<field_index>()),
              "_owner_type_index:trel::type_index* _field_clsid:trel::class_id _field_name:trel::field_name "
              "_index_type:trel::index_type _status:trel::index_status " +
                  figures +
                  "_file_path:trel::string _file_size:trel::uint64 _filesystem_error_code:trel::uint64 "
                  "_filesystem_error_message:trel::string _options:trel::option_set ");
}

} // namespace
