// Reconnecting stored serializers to the classes of the running program:
// what is reported (casts, failures, lost fields, unknown types), the texts
// of print and reconnect_message, reading old data through the reconnected
// tree, the cast rules, and the refusal of malformed trees.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rfx/descriptors/version_handler.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_ptr.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/srl_exceptions.h"
#include "node_tree_io.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {

using trel::srl_bin_node;
using trel::srl_bin_node_class;

// Two versions of one class. Since version 0: a and name kept, num widened
// from int to long, gone removed, added new, link turned from a pointer into
// a reference and back from a reference into a pointer, the values narrowed
// from int to short.
struct evolving_v0 {
    int a = 0;
    double gone = 0;
    std::string name;
    int num = 0;
    target* link = nullptr;
    trel::ref<target> back;
    std::vector<int> values;
};
// The two versions also list their members in a different order, so a value ends up in the right
// place only if members are matched by name and not by position.
struct evolving_v1 {
    long num = 0;
    std::string name;
    int a = 0;
    int added = 0;
    trel::ref<target> link;
    target* back = nullptr;
    std::vector<short> values;
};

// The old version's serializer, as an older program built it. The running
// class is made afterwards, so that the class id finds it.
const srl_bin_node_class& old_serializer()
{
    // The description and the serializer are static because the caller gets a reference that must
    // outlive the call, and because the old version has to be built once, before the newer class
    // is made under the same class id.
    static const auto lin = flatten(make_cls<evolving_v0>("srltest::evolving", [](trel::cls<evolving_v0>& c) {
        c.member(&evolving_v0::a, "a");
        c.member(&evolving_v0::gone, "gone");
        c.member(&evolving_v0::name, "name");
        c.member(&evolving_v0::num, "num");
        c.member(&evolving_v0::link, "link");
        c.member(&evolving_v0::back, "back");
        c.member(&evolving_v0::values, "values");
    }));
    static const auto srl = trel::srl_bin_factory::create(*lin);
    // No static guards this call, so it runs each time old_serializer() is called, which the cast
    // rules test does once per row. Anything added here has to bear being repeated.
    make_cls<evolving_v1>("srltest::evolving", [](trel::cls<evolving_v1>& c) {
        // The old version sets no version number and is stored as 0, so the 1 tells the running
        // class from the stored one in the checks that follow.
        c.set_version(1);
        c.member(&evolving_v1::num, "num");
        c.member(&evolving_v1::name, "name");
        c.member(&evolving_v1::a, "a");
        c.member(&evolving_v1::added, "added");
        c.member(&evolving_v1::link, "link");
        c.member(&evolving_v1::back, "back");
        c.member(&evolving_v1::values, "values");
    });
    return *srl;
}

// Turns a node list into its field paths and keeps the order, so a comparison with the result
// checks the order of the reports as well as their content.
std::vector<std::string> paths(const std::vector<srl_bin_node*>& nodes)
{
    std::vector<std::string> p;
    for (const srl_bin_node* n : nodes)
        p.push_back(n->get_fieldname().text());
    return p;
}

// Builds the rules from the low six bits of the word; 32, for example, sets bit 5 alone. Higher
// bits are dropped, so a caller that could pass them has to compare word() afterwards.
trel::srl_cast_rules rules_of(std::uint64_t word)
{
    trel::srl_cast_rules r;
    for (unsigned bit = 0; bit < 6; ++bit)
        r.bit(trel::srl_cast_rules::rule_bitix(bit), (word >> bit) & 1);
    return r;
}


TEST(reconnect, older_version_reports_casts_and_lost_fields)
{
    const srl_bin_node_class& old = old_serializer();
    auto s = round_trip(old);
    EXPECT_EQ(s->id(), old.id());
    // A tree that was read back knows its class only by name. The class pointer stays null until
    // reconnect() has found the running class.
    EXPECT_EQ(s->cls(), nullptr);
    s->reconnect(trel::srl_bin_reg::instance());

    EXPECT_EQ(s->cls()->clsid().text(), "srltest::evolving");
    EXPECT_EQ(s->cls()->get_version().value(), 1u);
    EXPECT_FALSE(s->reconnect_failed());
    EXPECT_TRUE(s->reconnect_warned());
    // The id stays the stored one.
    EXPECT_EQ(s->id(), old.id());

    const std::string id = static_cast<std::string>(old.id());
    // Casts come first, in the stored member order, and the lost member comes last although it was
    // stored second. The new member is not mentioned, since no stored data is lost by it. The
    // vector's item has no member name, so its path ends in two colons and the message adds a
    // third.
    EXPECT_EQ(s->reconnect_message(),
              "Type: srltest::evolving\n"
              "Serializer: " + id + "\n"
              "Reconnecting to runtime types succeeded with warnings:\n"
              "    srltest::evolving::num: cast from trel::sint32 to trel::sint64\n"
              "    srltest::evolving::link: cast from srltest::target* to trel::ref<srltest::target>\n"
              "    srltest::evolving::back: cast from trel::ref<srltest::target> to srltest::target*\n"
              "    trel::sint32::: cast from trel::sint32 to trel::sint16\n"
              "    srltest::evolving::gone: not found in runtime type, ignored (data loss)\n");
    // Even after reconnecting, the print describes the stored layout: class version 0, the lost
    // member still listed, and the old item type in the vector.
    EXPECT_EQ(printed(*s),
              "serializer: " + id + "\n"
              " type:      srltest::evolving\n"
              " class version: 0\n"
              " static size:   no\n"
              " have pointers: yes\n"
              "   trel::sint32 srltest::evolving::a (32)\n"
              "   trel::double srltest::evolving::gone (64)\n"
              "   trel::string srltest::evolving::name\n"
              "   trel::sint32 srltest::evolving::num (32)\n"
              "   srltest::target* srltest::evolving::link (8)\n"
              "   trel::ref<srltest::target> srltest::evolving::back (8)\n"
              "   std::vector<trel::sint32 > srltest::evolving::values\n");
}

// Writes a body with the old serializer and reads it through a reconnected copy into the newer
// class, so that each kind of cast is checked on real values and not just on the reports.
TEST(reconnect, old_data_reads_into_the_running_class)
{
    const srl_bin_node_class& old = old_serializer();
    target linked, found;
    evolving_v0 o;
    o.a = 5;
    o.gone = 2.5;
    o.name = "nm";
    o.num = -7;
    o.link = &linked;
    // This id is put into the reading model below, because turning a reference into a pointer
    // needs an object to point to.
    o.back = trel::ref<target>(trel::obj_id(0x33));
    o.values = {1, -2, 300, 70000};
    id_model writer;
    const std::string body = body_of(old, &o, &writer);

    auto s = round_trip(old);
    s->reconnect(trel::srl_bin_reg::instance());
    evolving_v1 n;
    // The stored data has no value for this member, so 42 has to survive the read.
    n.added = 42;
    // Six items are put in where four will be read, so that leftovers would show in the
    // comparison.
    n.values = {9, 9, 9, 9, 9, 9};
    id_model reader;
    // Only the id that becomes a pointer is entered. The id of the former pointer goes into a
    // reference, which can hold it without the object being known here.
    reader.put(trel::obj_id(0x33), trel::obj_ref(target::kmv_class, &found));
    read_all(*s, body, &n, &reader);

    EXPECT_EQ(n.a, 5);
    EXPECT_EQ(n.num, -7L);
    EXPECT_EQ(n.name, "nm");
    EXPECT_EQ(n.added, 42);
    // The pointer's id is now the reference's, the reference's id a pointer.
    EXPECT_EQ(n.link.object_id(), trel::obj_id(1));
    EXPECT_EQ(n.back, &found);
    // Converted item by item (70000 wraps to 4464); the items it held go.
    EXPECT_EQ(n.values, (std::vector<short>{1, -2, 300, 4464}));
}

TEST(reconnect, cast_rules_decide_what_is_reported)
{
    using rules = trel::srl_cast_rules;
    // The word is the rule set under test; the two lists hold the paths expected among the casts
    // and among the failures. A cast missing from both lists was allowed without a report.
    struct row {
        const char* name;
        std::uint64_t word;
        std::vector<std::string> cast;
        std::vector<std::string> failed;
    };
    const std::string num = "srltest::evolving::num", link = "srltest::evolving::link",
                      back = "srltest::evolving::back", item = "trel::sint32::";
    // Each kind of cast has one bit that allows it silently and another that allows and reports
    // it. With 4 alone, link is in neither list, while num, back and item fail. With 2 alone, back
    // is reported as a cast, which shows that the logging bit is enough to allow it. With 32 both
    // num and the vector's item are reported, as both are primitives.
    const std::vector<row> rows = {
        {"default: reported", rules::default_word, {num, link, back, item}, {}},
        {"all clear: refused", 0, {}, {num, link, back, item}},
        {"cast flags only: silent", 1 | 4 | 16, {}, {}},
        {"primitives logged only", 32, {num, item}, {link, back}},
        {"pointer to reference only", 4, {}, {num, back, item}},
        {"reference to pointer logged only", 2, {back}, {num, link, item}},
    };
    for (const row& r : rows) {
        // Each row needs a fresh tree, because the tree keeps the lists that reconnecting has
        // filled.
        auto s = round_trip(old_serializer());
        const rules cr = rules_of(r.word);
        // Catches a word with bits that rules_of() does not carry over, which would otherwise test
        // other rules than the row names.
        ASSERT_EQ(cr.word(), r.word);
        // The rules must be set before reconnect(), since that is where each cast is allowed or
        // refused.
        s->cast_rules(cr);
        s->reconnect(trel::srl_bin_reg::instance());
        EXPECT_EQ(paths(s->cast_nodes()), r.cast) << r.name;
        EXPECT_EQ(paths(s->failed_nodes()), r.failed) << r.name;
        EXPECT_EQ(s->reconnect_failed(), !r.failed.empty()) << r.name;
        // A member that the running class lacks is lost under any of these rules, and being lost
        // does not count as a failure: in the rows with an empty failed list reconnect_failed()
        // stays false.
        EXPECT_EQ(paths(s->lost_nodes()), std::vector<std::string>{"srltest::evolving::gone"}) << r.name;
    }
}

// A refused member is still read from the stream, only its value is not stored. Otherwise the
// members after it would start at the wrong byte.
TEST(reconnect, refused_members_drop_their_values)
{
    const srl_bin_node_class& old = old_serializer();
    target linked;
    evolving_v0 o;
    o.a = 5;
    o.num = -7;
    o.link = &linked;
    o.values = {1, 2};
    id_model writer;
    const std::string body = body_of(old, &o, &writer);

    auto s = round_trip(old);
    s->cast_rules(rules_of(0));
    s->reconnect(trel::srl_bin_reg::instance());
    EXPECT_NE(s->reconnect_message().find(
                  "\n    srltest::evolving::num: failed to find conversion from trel::sint32 to trel::sint64\n"),
              std::string::npos);
    evolving_v1 n;
    // This value must still be there after the read, as the stored -7 may not reach a member whose
    // conversion was refused.
    n.num = 99;
    n.values = {5};
    read_all(*s, body, &n);
    EXPECT_EQ(n.a, 5);
    EXPECT_EQ(n.num, 99);
    EXPECT_EQ(n.link.object_id(), trel::obj_id::null());
    // The vector takes two items whose values were dropped.
    EXPECT_EQ(n.values, (std::vector<short>{0, 0}));
}

struct vanishing {
    int a = 0;
};

TEST(reconnect, unknown_class_is_reported_each_time)
{
    // The class is registered only long enough to build its serializer and read it back. It has to
    // be removed before reconnect(), or the class id would still be found.
    const auto& c = make_cls<vanishing>("srltest::vanished",
                                        [](trel::cls<vanishing>& d) { d.member(&vanishing::a, "a"); });
    const auto lin = flatten(c);
    const auto built = trel::srl_bin_factory::create(*lin);
    auto s = round_trip(*built);
    trel::cls_reg::remove(&c);

    s->reconnect(trel::srl_bin_reg::instance());
    EXPECT_EQ(s->cls(), nullptr);
    EXPECT_TRUE(s->reconnect_failed());
    // Failures and warnings are kept apart: an unknown class sets the first flag and leaves the
    // second alone.
    EXPECT_FALSE(s->reconnect_warned());
    const std::string head = "Type: srltest::vanished\nSerializer: " + static_cast<std::string>(built->id()) +
                             "\nReconnecting to runtime types failed:\n";
    EXPECT_EQ(s->reconnect_message(), head + "unknown type: srltest::vanished\n");
    // The children were not reconnected: reading drops the body.
    int untouched = 3;
    // The body holds the single int of the class, with the value 8. If the child had been
    // connected, the 8 would overwrite the 3.
    read_all(*s, le32(8), &untouched);
    EXPECT_EQ(untouched, 3);

    // A second attempt adds its line to the first one's instead of replacing it, so the message
    // grows with each failed call.
    s->reconnect(trel::srl_bin_reg::instance());
    EXPECT_EQ(s->reconnect_message(), head + "unknown type: srltest::vanished\nunknown type: srltest::vanished\n");
}

struct renaming_v0 {
    int old_name = 0;
    int kept = 0;
};
struct renaming_v1 {
    int kept = 0;
    int new_name = 0;
};

// The stored old_name has no member of that name to go to. Without the handler it would be
// reported as lost; with it, the tree reconnects with neither warning nor failure.
TEST(reconnect, version_handler_renames_silently)
{
    const auto lin = flatten(make_cls<renaming_v0>("srltest::renaming", [](trel::cls<renaming_v0>& c) {
        c.member(&renaming_v0::old_name, "old_name");
        c.member(&renaming_v0::kept, "kept");
    }));
    const auto built = trel::srl_bin_factory::create(*lin);
    // Static, because its address is handed to the class below, and that registration is not
    // undone at the end of the test.
    static trel::version_handler handler;
    handler.rename_member("srltest::renaming::old_name", "srltest::renaming::new_name");
    make_cls<renaming_v1>("srltest::renaming", [](trel::cls<renaming_v1>& c) {
        c.set_version(1);
        // The handler is registered for version 0, the version of the stored data, and not for the
        // running version 1.
        c.set_version_handler(0, &handler);
        c.member(&renaming_v1::kept, "kept");
        c.member(&renaming_v1::new_name, "new_name");
    });
    renaming_v0 o{11, 22};
    const std::string body = body_of(*built, &o);

    auto s = round_trip(*built);
    s->reconnect(trel::srl_bin_reg::instance());
    EXPECT_EQ(s->version_handler(), &handler);
    EXPECT_FALSE(s->reconnect_warned());
    EXPECT_FALSE(s->reconnect_failed());
    // Reconnecting changes the path in the stored node itself. The node keeps its position, so the
    // first int of the body, 11, goes to new_name although that is the second member of the
    // running class.
    EXPECT_EQ(s->nodes()[0]->get_fieldname().text(), "srltest::renaming::new_name");
    renaming_v1 n;
    read_all(*s, body, &n);
    EXPECT_EQ(n.new_name, 11);
    EXPECT_EQ(n.kept, 22);
}

TEST(reconnect, node_without_path_names_its_owner)
{
    auto s = round_trip(srl_of<target>());
    // The old node is remembered before its slot is overwritten, because after that the tree no
    // longer reaches it and it has to be deleted by hand.
    srl_bin_node* next = s->nodes()[1];
    s->nodes()[1] = new trel::srl_bin_node_ptr();
    delete next;
    try {
        s->reconnect(trel::srl_bin_reg::instance());
        ADD_FAILURE() << "reconnected";
    } catch (const trel::exception_expected_field_name& e) {
        // The new node has no path of its own to report, so the text names the class that holds
        // it.
        EXPECT_STREQ(e.what(), "srl_bin_node::reconnect() of srltest::target");
    }
}

// Trees from peers and from disk: every child present, each node once, no
// node its own ancestor, only leaf kinds as children, bounded depth, sizes a
// primitive can have.
TEST(reconnect, malformed_trees_are_refused)
{
    struct row {
        const char* name;
        // Damages one tree. The first argument is the flat list of its nodes, which is used to
        // free them, so a case that creates a node has to enter it there too.
        void (*spoil)(std::vector<srl_bin_node*>& nodes, srl_bin_node_class& root);
        const char* says;
    };
    // Static, so that the lambdas in the table can use it without a capture; with a capture they
    // would not convert to the plain function pointer in the row.
    static const auto sequence_of = [](srl_bin_node_class& root) {
        // The index depends on the member order of all_kinds. If the sixth member is no longer a
        // sequence, the cast gives null and the cases that use it break.
        return dynamic_cast<trel::srl_bin_node_sequence*>(root.nodes()[5]); // all_kinds::words
    };
    const std::vector<row> rows = {
        {"missing child", [](auto&, srl_bin_node_class& r) { r.nodes()[2] = nullptr; }, "is missing"},
        {"repeated child", [](auto&, srl_bin_node_class& r) { r.nodes().push_back(r.nodes()[0]); }, "occurs twice"},
        {"child is the root",
         [](auto&, srl_bin_node_class& r) { sequence_of(r)->nodes().push_back(&r); }, "occurs twice"},
        {"item is its sequence",
         [](auto&, srl_bin_node_class& r) { sequence_of(r)->nodes()[0] = sequence_of(r); }, "occurs twice"},
        {"plain node as child",
         [](auto& all, srl_bin_node_class& r) {
             // Entered in the flat list first, then hung into the tree, so that it is freed with
             // the others.
             all.push_back(new srl_bin_node());
             r.nodes().push_back(all.back());
         },
         "cannot be a child"},
        {"class node as child",
         [](auto& all, srl_bin_node_class& r) {
             all.push_back(new srl_bin_node_class());
             r.nodes().push_back(all.back());
         },
         "cannot be a child"},
        {"static items of varying size",
         [](auto&, srl_bin_node_class& r) {
             dynamic_cast<trel::srl_bin_node_sequence*>(r.nodes()[5])->items_have_static_size(true); // words
         },
         "claims items of static size"},
        {"nesting too deep",
         [](auto& all, srl_bin_node_class& r) {
             srl_bin_node* outer = sequence_of(r);
             // Each round hangs a new sequence into the one before, which makes a chain of 70
             // levels. The number only has to lie above the depth limit, so it must grow if that
             // limit is raised.
             for (int i = 0; i < 70; ++i) {
                 auto* s = new trel::srl_bin_node_sequence();
                 all.push_back(s);
                 dynamic_cast<trel::srl_bin_node_sequence*>(outer)->nodes().push_back(s);
                 outer = s;
             }
         },
         "nested deeper"},
    };
    for (const row& r : rows) {
        // Each case damages its tree for good, so every row starts from a newly read one.
        std::vector<srl_bin_node*> all = read_tree(write_tree(srl_of<all_kinds>()));
        auto& root = dynamic_cast<srl_bin_node_class&>(*all.front());
        r.spoil(all, root);
        try {
            root.reconnect(trel::srl_bin_reg::instance());
            ADD_FAILURE() << r.name << ": accepted";
        } catch (const trel::exception_read_failed& e) {
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << r.name << ": " << e.what();
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the text begins with the name of the tree's class.
            EXPECT_EQ(std::string(e.what()).rfind("serializer tree of srltest::all_kinds: ", 0), 0u) << r.name;
        }
        EXPECT_EQ(root.cls(), nullptr) << r.name;
        // Freed through the flat list and not by walking the tree, which by now may hold a null
        // child, the same node twice or a loop.
        free_nodes(all);
    }
}

TEST(reconnect, primitive_size_no_primitive_has_is_refused)
{
    for (const std::int64_t size : {1000, 0, -4, 8, 17}) {
        auto records = write_tree(srl_of<target>());
        // Makes sure that the record about to be changed is a primitive's. If the first member of
        // target changes its kind, the test stops here instead of patching other bytes.
        ASSERT_EQ(records[1].cls, "trel::srl_bin_node_primitive");
        // The size is the last eight bytes of the node's record, so it can be replaced without
        // touching what comes before.
        records[1].body.replace(records[1].body.size() - 8, 8, le64(size));
        std::vector<srl_bin_node*> all = read_tree(records);
        auto& root = dynamic_cast<srl_bin_node_class&>(*all.front());
        EXPECT_THROW(root.reconnect(trel::srl_bin_reg::instance()), trel::exception_read_failed) << size;
        // Unreconnected, the node still refuses to read such a size.
        trel::srl_bin_priv priv;
        // Longer than the largest size tried, 1000, so that the exception cannot come from the
        // stream running out.
        std::istringstream is(std::string(2000, 'x'));
        // The size 8 is refused by reconnect() only, so reading with it is not checked here.
        if (size != 8) {
            EXPECT_THROW(all[1]->read(priv, is, nullptr), trel::exception_read_failed) << size;
        }
        free_nodes(all);
    }
}

} // namespace
} // namespace srltest
