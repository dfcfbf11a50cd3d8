// The index requests run as server turns against a real database: create,
// delete, modify and rebuild in single and pattern form, rebuilding all,
// listing, and what a session that may not use them is answered.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/index_options.h"
#include "error/server_exceptions.h"
#include "protocol/indices/CmdCreateFieldIndex.h"
#include "protocol/indices/CmdDeleteFieldIndex.h"
#include "protocol/indices/CmdListIndices.h"
#include "protocol/indices/CmdModifyFieldIndex.h"
#include "protocol/indices/CmdRebuildAllIndices.h"
#include "protocol/indices/CmdRebuildFieldIndex.h"
#include "protocol/ResponseFailed.h"
#include "protocol/indices/ResponseIndices.h"
#include "protocol/ResponseSuccess.h"
#include "server/tests/index_requests_test_support.h"
#include "server/types/index_desc.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {
namespace index_requests_test {

using idxtest::indexed_shop;
using idxtest::item_cls;

// Shared by the tests and by the request-building lambdas below, which can name it without a
// capture because it has namespace scope. It is set up during static initialisation, before a test
// body runs.
const ref<DBSession> me = servertest::turn_driver::client_session();

// Looks up the reply's concrete type through the class registration, so a test can compare
// qualified text such as "trel::ResponseSuccess" and a mismatch prints the class that did come
// back.
std::string reply_class(const ResponseSessionBase& reply)
{
    return ResponseSessionBase::kmv_class.get_concrete_type(&reply).clsid().text();
}

// The tests pass different sizes on purpose: the number found on an index later tells which
// request set it.
option_set cache_of(int n)
{
    option_set s;
    s.add(option("cache_size", n));
    return s;
}

// The option carries an unset marker in place of a value. Sent in a modify request, it takes the
// key out of the index's stored options instead of giving it a new value.
option_set unset(const std::string& key)
{
    option_set s;
    s.add(option(key, std::make_unique<option_value_unset>()));
    return s;
}

// Creates the index on "value" with a cache of 7; the reply's class.
std::string create_value_index(indexed_shop& s)
{
    // The reply is a temporary that lives until the end of this full expression, and the class
    // name is returned as a string of its own, so nothing refers to the reply afterwards.
    return reply_class(*s.driver->exchange(CmdCreateFieldIndex(me, item_cls, field_name("value"), cache_of(7))));
}

TEST(IndexRequests, CreateBuildsTheIndexAndADuplicateIsRefusedLeavingItAsItWas)
{
    indexed_shop s;
    odbtest::log_all log;
    ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
    FieldIndex* made = s.field("value");
    ASSERT_NE(made, nullptr);
    // Nothing was committed in this test, so the five entries come from objects stored before the
    // index was made: creating it also indexes existing data.
    EXPECT_EQ(made->set()->size(), 5u);
    EXPECT_EQ(indexed_shop::option_text(*made, "cache_size"), "7");
    EXPECT_TRUE(log.has("Creating index : odbtest::item::value"));
    EXPECT_TRUE(log.has_prefix("Created index : "));

    // Refused with its reason.
    try {
        // The size differs from the first request's 7, so the check after the refusal can tell a
        // kept index from one whose options were overwritten.
        s.driver->exchange(CmdCreateFieldIndex(me, item_cls, field_name("value"), cache_of(9)));
        // Reached only if the exchange returns instead of throwing. The failure is non-fatal, so
        // the state checks below still run.
        ADD_FAILURE() << "a second index on the field was made";
    } catch (const exception_fieldindex_init_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Field index exists already (field odbtest::item::value, path '" + made->filename() + "' )");
    }
    // Compares addresses: the same index object must still be in place, not an equal one built
    // anew.
    EXPECT_EQ(s.field("value"), made);
    EXPECT_EQ(indexed_shop::option_text(*made, "cache_size"), "7");
    EXPECT_TRUE(log.has("Failed creating index : odbtest::item::value"));
}

// Defining classes, then their indices, then loading data: a field index
// on a class that is defined and has no stored object yet starts empty, and
// upkeep fills it as the objects come.
TEST(IndexRequests, AnIndexOnADefinedClassWithNoObjectsStartsEmptyAndUpkeepFillsIt)
{
    indexed_shop s;
    const cls_id special("odbtest::special_item");
    srl_bin_reg& reg = srl_bin_reg::instance();
    const srl_id srl = reg.get_srl(odbtest::special_item::kmv_class)->id();
    // Makes the class known to the database without storing an object of it, which is what gives
    // it a type index with an empty id set.
    s.db->define_class(srl, special, reg.get_type_desc_set());
    TypeIndex* t = s.db->type_index(special);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->ids().empty());
    const auto reply = s.driver->exchange(CmdCreateFieldIndex(me, special, field_name("weight"), {}));
    EXPECT_EQ(reply_class(*reply), "trel::ResponseSuccess");
    FieldIndex* made = nullptr;
    {
        // The lock covers just the lookup and is released before the commit below, which adds
        // entries to this same index.
        std::shared_lock l(t->lock());
        made = t->field_index(field_name("weight"));
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->set()->size(), 0u);
    auto* heavy = new odbtest::special_item(1);
    heavy->weight = 2.5;
    // One object has its weight set and the other keeps what its constructor gave it. Both must be
    // indexed, hence the expected size of 2.
    s.writer->remote_commit({heavy, new odbtest::special_item(2)});
    EXPECT_EQ(made->set()->size(), 2u);
    // And it is kept over a restart.
    s.reopen();
    // After the reopen the type index and its field index are looked up afresh; the pointers taken
    // earlier are not used again.
    TypeIndex* again = s.db->type_index(special);
    ASSERT_NE(again, nullptr);
    // Declared after the shop, so it is released before the shop is destroyed at the end of the
    // test.
    std::shared_lock l(again->lock());
    FieldIndex* kept = again->field_index(field_name("weight"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->set()->size(), 2u);
}

TEST(IndexRequests, CreateRaisesForAnUnknownClassOrMember)
{
    indexed_shop s;
    EXPECT_THROW(s.driver->exchange(CmdCreateFieldIndex(me, cls_id("odbtest::none"), field_name("value"), {})),
                 exception_typeindex_not_found);
    EXPECT_THROW(s.driver->exchange(CmdCreateFieldIndex(me, item_cls, field_name("nothing"), {})),
                 exception_field_not_member_of_type);
    // A refused create must leave no partly made index behind, whether the class or the member was
    // the unknown part.
    EXPECT_EQ(s.items().field_indices().size(), 0u);
}

TEST(IndexRequests, SingleDeleteErasesTheIndexItFoundUnderItsOwnPath)
{
    indexed_shop s;
    odbtest::log_all log;
    ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
    // The index is kept under its class-qualified path; the request names
    // the field alone.
    const auto reply = s.driver->exchange(CmdDeleteFieldIndex(me, item_cls, field_name("value")));
    EXPECT_EQ(reply_class(*reply), "trel::ResponseSuccess");
    EXPECT_EQ(s.field("value"), nullptr);
    EXPECT_TRUE(log.has_prefix("Deleted index : "));
    // Deleting one named index that is not there raises an error, unlike a pattern that matches
    // nothing, which is answered with success.
    try {
        s.driver->exchange(CmdDeleteFieldIndex(me, item_cls, field_name("value")));
        ADD_FAILURE() << "a second delete found an index";
    } catch (const exception_index_not_found& e) {
        EXPECT_STREQ(e.what(), "Field index not found: odbtest::item::value");
    }
}

TEST(IndexRequests, SingleFormIsChosenWheneverClassOrFieldIsGiven)
{
    indexed_shop s;
    ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
    // An empty class with a field, and everything empty, name the empty class.
    EXPECT_THROW(s.driver->exchange(CmdDeleteFieldIndex(me, cls_id(), field_name("value"))),
                 exception_typeindex_not_found);
    // Even with both names empty the request is not taken as a pattern that matches nothing: that
    // would be answered with success, while this raises for the empty class.
    EXPECT_THROW(s.driver->exchange(CmdRebuildFieldIndex(me, cls_id(), field_name())), exception_typeindex_not_found);
    EXPECT_THROW(s.driver->exchange(CmdModifyFieldIndex(me, cls_id(), field_name("value"), cache_of(3))),
                 exception_typeindex_not_found);
    EXPECT_NE(s.field("value"), nullptr);
}

TEST(IndexRequests, PatternDeleteErasesEveryMatchAndNoMatchChangesNothing)
{
    indexed_shop s;
    ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
    ASSERT_EQ(reply_class(*s.driver->exchange(CmdCreateFieldIndex(me, item_cls, field_name("text"), {}))),
              "trel::ResponseSuccess");
    // The pattern matches neither index. The reply is still success, and the count of 2 below
    // shows that both were kept.
    EXPECT_EQ(reply_class(*s.driver->exchange(CmdDeleteFieldIndex(me, std::string("nothing.*")))),
              "trel::ResponseSuccess");
    EXPECT_EQ(s.items().field_indices().size(), 2u);
    // Matches the path ending in "::value" but not the one ending in "::text", so one of the two
    // indices goes and the other stays.
    EXPECT_EQ(reply_class(*s.driver->exchange(CmdDeleteFieldIndex(me, std::string(".*::value")))),
              "trel::ResponseSuccess");
    EXPECT_EQ(s.field("value"), nullptr);
    EXPECT_NE(s.field("text"), nullptr);
}

TEST(IndexRequests, ModifiedAndRemovedOptionsAreStoredAndSurviveARestart)
{
    indexed_shop s;
    ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
    odbtest::log_all log;
    // The index was made with "cache_size" 7.
    option_set change = unset("cache_size");
    // One request now both removes "cache_size" and adds "update_order", so the two kinds of
    // change are applied together.
    change.add(option("update_order", 1));
    ASSERT_EQ(reply_class(*s.driver->exchange(CmdModifyFieldIndex(me, item_cls, field_name("value"), change))),
              "trel::ResponseSuccess");
    EXPECT_TRUE(log.has_prefix("Modified index : "));
    // The type index itself: an empty field.
    ASSERT_EQ(reply_class(*s.driver->exchange(CmdModifyFieldIndex(me, item_cls, field_name(), cache_of(5)))),
              "trel::ResponseSuccess");

    // The options are read after the reopen, so the checks see what was stored and not just what
    // the running server held in memory.
    s.reopen();
    FieldIndex* f = s.field("value");
    ASSERT_NE(f, nullptr);
    // A removed option is absent altogether: the lookup gives null, not an option with an empty or
    // marker value.
    EXPECT_EQ(f->options().find("cache_size"), nullptr);
    EXPECT_EQ(indexed_shop::option_text(*f, "update_order"), "1");
    EXPECT_EQ(indexed_shop::option_text(s.items(), "cache_size"), "5");
}

TEST(IndexRequests, PatternModifyChangesTypeAndFieldIndicesThatMatch)
{
    indexed_shop s;
    ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
    // The first alternative matches the type index by its class name, the second the field index
    // by its path. Both must end with 42; the field index had 7 before.
    ASSERT_EQ(reply_class(*s.driver->exchange(CmdModifyFieldIndex(me, std::string("odbtest::item|.*::value"),
                                                                   cache_of(42)))),
              "trel::ResponseSuccess");
    EXPECT_EQ(indexed_shop::option_text(*s.field("value"), "cache_size"), "42");
    EXPECT_EQ(indexed_shop::option_text(s.items(), "cache_size"), "42");
}

TEST(IndexRequests, RebuildInEitherFormRestoresTheDefaultOptions)
{
    // Pairs a label for the failure trace with a factory, so that both forms of the request go
    // through the same checks.
    struct form {
        const char* name;
        std::function<std::unique_ptr<Cmd>()> request;
    };
    const std::vector<form> forms = {
        {"single", [] { return std::make_unique<CmdRebuildFieldIndex>(me, item_cls, field_name("value")); }},
        {"pattern", [] { return std::make_unique<CmdRebuildFieldIndex>(me, std::string(".*::value")); }},
    };
    // Read from the defaults instead of written as a number, so the test follows a change of the
    // default. The default set must contain "cache_size", as the lookup result is used without a
    // null check.
    const std::string default_cache =
        index_options::default_field_index_options().find("cache_size")->value()->str();
    for (const form& f : forms) {
        SCOPED_TRACE(f.name);
        // A new shop for each form, so the second rebuild starts from an index with size 7 and not
        // from one the first has already reset.
        indexed_shop s;
        ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
        EXPECT_EQ(reply_class(*s.driver->exchange(*f.request())), "trel::ResponseSuccess");
        // Looked up after the rebuild, so the checks do not depend on the old index object
        // surviving it.
        FieldIndex* rebuilt = s.field("value");
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(indexed_shop::option_text(*rebuilt, "cache_size"), default_cache);
        EXPECT_EQ(rebuilt->set()->size(), 5u);
    }
}

TEST(IndexRequests, RebuildOfATypeIndexOrAMissingFieldIndexIsRefused)
{
    indexed_shop s;
    odbtest::log_all log;
    try {
        // An empty field name means the type index itself. Modify accepts that, but rebuild raises
        // an exception.
        s.driver->exchange(CmdRebuildFieldIndex(me, item_cls, field_name()));
        ADD_FAILURE() << "a type index rebuild was answered";
    } catch (const exception_not_yet_implemented& e) {
        EXPECT_STREQ(e.what(), "rebuilding a type index");
    }
    // The line joins class, "::" and field, so with an empty field it ends in "::".
    EXPECT_TRUE(log.has("Failed rebuilding index : odbtest::item::"));
    // No index was created in this test, so the class is found but its field index is not.
    EXPECT_THROW(s.driver->exchange(CmdRebuildFieldIndex(me, item_cls, field_name("value"))),
                 exception_index_not_found);
}

TEST(IndexRequests, RebuildAllKeepsEveryObjectIndexed)
{
    indexed_shop s;
    ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
    odbtest::log_all log;
    EXPECT_EQ(reply_class(*s.driver->exchange(CmdRebuildAllIndices(me))), "trel::ResponseSuccess");
    EXPECT_TRUE(log.has("indices Rebuilt."));
    std::shared_lock l(s.items().lock());
    EXPECT_EQ(s.items().ids().size(), 5u);
    // Fatal on purpose: the next line dereferences the first entry, which needs the map not to be
    // empty.
    ASSERT_EQ(s.items().field_indices().size(), 1u);
    EXPECT_EQ(s.items().field_indices().begin()->second->set()->size(), 5u);
}

TEST(IndexRequests, BadPatternsAreRaisedAndChangeNothing)
{
    indexed_shop s;
    ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
    // The first pattern is malformed. The second, 600 letters, is well formed but is refused as
    // well, with the same exception, so length alone can make a pattern invalid.
    for (const std::string& pattern : {std::string("(unclosed"), std::string(600, 'a')}) {
        EXPECT_THROW(s.driver->exchange(CmdDeleteFieldIndex(me, pattern)), exception_invalid_regex);
        EXPECT_THROW(s.driver->exchange(CmdListIndices(me, pattern)), exception_invalid_regex);
    }
    EXPECT_NE(s.field("value"), nullptr);
}

TEST(IndexRequests, ASessionNotLoggedInGetsOnlyTheFailureLine)
{
    // Pairs a request factory with the exact log line its refusal must leave.
    struct row {
        std::function<std::unique_ptr<Cmd>()> request;
        std::string failure_line;
    };
    const std::vector<row> rows = {
        {[] { return std::make_unique<CmdCreateFieldIndex>(me, item_cls, field_name("value"), option_set()); },
         "Failed creating index : odbtest::item::value"},
        {[] { return std::make_unique<CmdDeleteFieldIndex>(me, std::string(".*")); }, "Failed deleting index : ::"},
        {[] { return std::make_unique<CmdModifyFieldIndex>(me, item_cls, field_name(), option_set()); },
         "Failed modifying index : odbtest::item::"},
        {[] { return std::make_unique<CmdRebuildFieldIndex>(me, item_cls, field_name("value")); },
         "Failed rebuilding index : odbtest::item::value"},
        {[] { return std::make_unique<CmdRebuildAllIndices>(me); }, "Failed rebuilding indices."},
    };
    // The false argument gives a shop whose session is not logged in; the other tests use the
    // default.
    indexed_shop s(false);
    for (const row& r : rows) {
        // A new log for each row, so a line left by an earlier request cannot satisfy or spoil
        // this row's checks.
        odbtest::log_all log;
        const auto request = r.request();
        // The refusal comes back as a reply, not as an exception as with bad names or patterns. In
        // the pattern row class and field are both empty, so its failure line shows a bare "::".
        EXPECT_EQ(reply_class(*s.driver->exchange(*request)), "trel::ResponseFailed") << r.failure_line;
        EXPECT_TRUE(log.has(r.failure_line)) << r.failure_line;
        // No line may begin with the word for work being started, so the request was turned away
        // before that point. The failure lines begin with "Failed" and do not match these
        // prefixes.
        EXPECT_TRUE(log.with_prefix("Creating").empty() && log.with_prefix("Deleting").empty() &&
                    log.with_prefix("Modifying").empty() && log.with_prefix("Rebuilding").empty());
    }
    const auto listing = s.driver->exchange(CmdListIndices(me, ".*"));
    EXPECT_EQ(reply_class(*listing), "trel::ResponseFailed");
    // The first row asked for an index on "value"; none may have been made.
    EXPECT_EQ(s.items().field_indices().size(), 0u);
}

// The class ids and field names a listing shows, as "class" and
// "class/field" texts.
std::vector<std::string> listed(indexed_shop& s, const std::string& filter)
{
    auto reply = s.driver->exchange(CmdListIndices(me, filter));
    auto* indices_reply = dynamic_cast<ResponseIndices*>(reply.get());
    // An unexpected reply becomes a one-element list naming its class, so the caller's comparison
    // fails with a readable reason instead of a null dereference.
    if (!indices_reply)
        return {"not a listing: " + reply_class(*reply)};
    // The first call hands over ownership of the list, and the reply gives null from then on, as
    // the next line checks. It must therefore be called once and its result kept.
    std::unique_ptr<indices> list(indices_reply->get_indices());
    EXPECT_EQ(indices_reply->get_indices(), nullptr);
    std::vector<std::string> shown;
    // A null list and an empty one give the same result, so callers cannot tell them apart.
    if (!list)
        return shown;
    for (const type_index* t : *list) {
        shown.push_back(t->type().text());
        for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f)
            shown.push_back(t->type().text() + "/" + (*f)->name().text());
    }
    return shown;
}

TEST(IndexRequests, ListingShowsWhatTheFilterMatchesAsAWhole)
{
    indexed_shop s;
    ASSERT_EQ(create_value_index(s), "trel::ResponseSuccess");
    ASSERT_EQ(reply_class(*s.driver->exchange(CmdCreateFieldIndex(me, item_cls, field_name("text"), {}))),
              "trel::ResponseSuccess");
    // Takes the field's text from the index itself, so the expectation does not fix how a field
    // name is spelled in a listing.
    const std::string value = "odbtest::item/" + s.field("value")->fieldname().text();
    struct row {
        std::string filter;
        std::vector<std::string> expected;
    };
    // "odbtest" is only the start of the class name and so matches nothing. The full class name
    // lists the type without its fields. ".*::value" matches one field, and its type appears as
    // the parent although the type's own name does not match; "text" stays out.
    const std::vector<row> rows = {
        {"", {}},
        {"odbtest", {}},
        {"nothing", {}},
        {"odbtest::item", {"odbtest::item"}},
        {".*::value", {"odbtest::item", value}},
    };
    for (const row& r : rows)
        EXPECT_EQ(listed(s, r.filter), r.expected) << "filter '" << r.filter << "'";
}

} // namespace index_requests_test
} // namespace trel
