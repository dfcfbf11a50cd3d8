// Records written by an older version of a class, read by a program whose
// class has moved on: the stored data is read as the old description lays
// it out and handed, with the live object, to the class's version handler.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "graph_support.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/objects/object_context.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "rfx/descriptors/version_handler.h"
#include "srl/bin/srl_bin_factory.h"
#include "srl/bin/srl_bin_reg.h"
#include "node_tree_io.h"
#include "srl/srl_exceptions.h"
#include "srl_test_support.h"

namespace srltest {
namespace {

// Version 2: the owner renamed and turned into a pointer to a node, the
// amount kept in cents of a 64-bit value, a currency added.
struct account {
    std::string holder;
    long long cents = 0;
    std::string currency;
    gnode* branch = nullptr;

    static void kmv_class_init(trel::cls<account>& c);
    static inline trel::cls<account> kmv_class{"srltest::account"};
};

// Version 1, as the older program declared it.
struct account_v1 {
    std::string owner;
    int amount = 0;
    gnode* branch = nullptr;
};

std::string text_at(trel::internalized_instance& stored, const char* path)
{
    return *reinterpret_cast<std::string*>(stored[path].ptr());
}

trel::version_handler& version1_handler()
{
    static trel::version_handler h = [] {
        trel::version_handler v;
        v.set_conversion_function([](const trel::obj_ref& object, trel::internalized_instance& stored,
                                     trel::object_context& context) {
            auto* a = static_cast<account*>(object.ptr());
            a->holder = text_at(stored, "owner");
            a->cents = 100LL * *reinterpret_cast<int*>(stored["amount"].ptr());
            a->currency = "EUR";
            trel::obj_id branch;
            std::memcpy(&branch, stored["branch"].ptr(), sizeof branch);
            context.set_member_pointer_id_p(branch, gnode::kmv_class, reinterpret_cast<void**>(&a->branch));
        });
        return v;
    }();
    return h;
}

void account::kmv_class_init(trel::cls<account>& c)
{
    c.set_version(2);
    c.set_version_handler(1, &version1_handler());
    c.member(&account::holder, "holder");
    c.member(&account::cents, "cents");
    c.member(&account::currency, "currency");
    c.member(&account::branch, "branch");
}

// What the older program has: its descriptor, flattened class and
// serializer, and the descriptions it sends along with its data. Its
// descriptor is made after start-up, so the running class keeps the
// stored versions.
struct older_program {
    const trel::cls<account_v1>& cls = make_cls<account_v1>("srltest::account", [](trel::cls<account_v1>& c) {
        c.set_version(1);
        c.member(&account_v1::owner, "owner");
        c.member(&account_v1::amount, "amount");
        c.member(&account_v1::branch, "branch");
    });
    std::unique_ptr<trel::cls_lin> lin = flatten(cls);
    std::unique_ptr<trel::srl_bin_node_class> srl = trel::srl_bin_factory::create(*lin);
    trel::srl_bin_reg reg;

    older_program() { reg.add(srl.release()); }

    std::string library(account_v1& a, trel::object_model& model)
    {
        trel::srl_bin s(model, reg);
        std::ostringstream os;
        s.externalize_graph(os, cls, &a);
        return os.str();
    }
    trel::type_desc_set descriptions() const
    {
        trel::type_desc_set set;
        trel::type_desc_class::create_type_desc_set_for_class(cls, set);
        return set;
    }
    const trel::srl_bin_node_class& serializer() { return *reg.get_srl(cls); }
};

TEST(old_version, record_of_version_1_converted_by_the_handler_of_version_2)
{
    older_program old;
    gnode branch;
    branch.v = 12;
    account_v1 a;
    a.owner = "Ada";
    a.amount = 250;
    a.branch = &branch;
    graph_model writer;
    const std::string library = old.library(a, writer);
    ASSERT_EQ(record_count(library), 2);

    // The reading program learns the stored serializer and its
    // descriptions, as a client does from the server.
    trel::srl_bin_reg reg;
    const trel::srl_id old_id = old.serializer().id();
    ASSERT_TRUE(reg.add(round_trip(old.serializer()).release()));
    ASSERT_TRUE(reg.add_type_desc_set_for_srl(trel::cls_id("srltest::account"), old_id, old.descriptions()));
    // Serializers of the reader's own classes are found once built.
    reg.get_srl(gnode::kmv_class);

    graph_model reader;
    trel::srl_bin s(reader, reg);
    std::istringstream is(library);
    void* out = nullptr;
    s.internalize_graph(is, account::kmv_class, &out);
    auto* back = static_cast<account*>(out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->holder, "Ada");
    EXPECT_EQ(back->cents, 25000);
    EXPECT_EQ(back->currency, "EUR");
    // Bound through the conversion's context, like a pointer read.
    ASSERT_NE(back->branch, nullptr);
    EXPECT_NE(back->branch, &branch);
    EXPECT_EQ(back->branch->v, 12);

    // The stored serializer now serves the running class, through its
    // handler; the layout it was read with stays in the registry.
    const trel::srl_bin_node_class* stored = reg.get_srl_no_reconnect(old_id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->cls(), &account::kmv_class);
    EXPECT_EQ(stored->version_handler(), &version1_handler());
    EXPECT_NE(reg.get_ext_node(old_id), nullptr);
    delete back->branch;
    delete back;
}

TEST(old_version, without_descriptions_of_the_stored_version_the_read_fails_cleanly)
{
    older_program old;
    account_v1 a;
    a.owner = "Bo";
    graph_model writer;
    const std::string library = old.library(a, writer);

    trel::srl_bin_reg reg;
    ASSERT_TRUE(reg.add(round_trip(old.serializer()).release()));
    graph_model reader;
    trel::srl_bin s(reader, reg);
    std::istringstream is(library);
    void* out = nullptr;
    try {
        s.internalize_graph(is, account::kmv_class, &out);
        ADD_FAILURE() << "no exception";
    } catch (const trel::exception_type_desc_unknown& e) {
        EXPECT_EQ(std::string(e.what()), "type desc unknown for class srltest::account");
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(reader.live.empty());
}

} // namespace
} // namespace srltest
