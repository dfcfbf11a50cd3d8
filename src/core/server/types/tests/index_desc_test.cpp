// Kinds and states of indices as clients see them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/core/server/types/index_desc.h"
#include "srl/bin/srl_bin.h"
#include "trel/rfx.h"

namespace {

using namespace trel;

TEST(index_type, NamesOfTheKinds)
{
    struct row {
        index_type type;
        const char* name;
    };
    // The value 3 is the first one past the name table and 0xffffffff the largest possible, so
    // both ends of the out-of-range case are checked.
    const row rows[] = {
        {index_type(), "undefined"},        {index_type::undefined, "undefined"},
        {index_type::hashmap, "hashmap"},   {index_type(2), "btree"},
        {index_type(3), "unknown"},         {index_type(0xffffffffu), "unknown"},
    };
    // Each kind goes through the stream operator and both conversions, which must agree on the
    // name.
    for (const row& r : rows) {
        std::ostringstream os;
        os << r.type;
        EXPECT_EQ(os.str(), r.name);
        EXPECT_EQ(std::string(r.type), r.name);
        EXPECT_STREQ(static_cast<const char*>(r.type), r.name);
    }
    EXPECT_EQ(index_type(index_type::value_btree()), index_type::btree);
    EXPECT_FALSE(index_type::btree == index_type::hashmap);
}

TEST(index_status, MessagesAndProgress)
{
    struct row {
        index_status status;
        const char* message;
    };
    // Codes 3, 4 and 5 carry progress text, the others a fixed word. With 7 done of a total of 0
    // the percentage must stay 0.00 instead of dividing by zero, and 1 of 3 checks the rounding to
    // 33.33.
    const row rows[] = {
        {index_status(), "good"},
        {index_status(0), "uninitialized"},
        {index_status(2), "failed"},
        {index_status(4, 200, 50), "rebuilding (50 of 200 done 25.00%)"},
        {index_status(3, 10, 0), "rebuilding preprocess (0 of 10 done 0.00%)"},
        {index_status(5, 10, 10), "updating (10 of 10 done 100.00%)"},
        {index_status(4, 3, 1), "rebuilding (1 of 3 done 33.33%)"},
        {index_status(4, 0, 0), "rebuilding (0 of 0 done 0.00%)"},
        {index_status(5, 0, 7), "updating (7 of 0 done 0.00%)"},
        {index_status(6), "unknown index status"},
        {index_status(0xffff), "unknown index status"},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.status.message(), r.message);
}

// The members travel in this order under these names; a status written and
// read back is the same.
TEST(index_status, MemberTablesAndRoundTrip)
{
    // Lists a class's members as "name:class id" in table order. The cast to a reference throws if
    // the descriptor is not that of a class with members, which fails the test.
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
    // Compares addresses: the registry must hand out the very descriptor index_status declares,
    // though it is called _class here and kmv_class in index_type.
    EXPECT_EQ(&cls_reg::get_cls<index_status>(), &index_status::_class);

    // A total of 2^40 does not fit in 32 bits, so a count cut short on the way would show up
    // below.
    index_status s(4, 1ULL << 40, 12345);
    std::stringstream io;
    srl_bin().externalize_graph(io, cls_reg::get_cls<index_status>(), &s);
    void* out = nullptr;
    srl_bin().internalize_graph(io, cls_reg::get_cls<index_status>(), &out);
    // The reader stores a newly made object in out; the unique_ptr takes it over so that it is
    // freed even when a check fails.
    std::unique_ptr<index_status> back(static_cast<index_status*>(out));
    EXPECT_EQ(back->code(), 4);
    EXPECT_EQ(back->total_process_count(), 1ULL << 40);
    EXPECT_EQ(back->progress_done(), 12345u);
}

} // namespace
