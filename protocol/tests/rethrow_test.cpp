// A failure on the server reaches the client as the same exception: every
// wire exception, carried in a failure reply through the binary serializer,
// is raised again as its own class with its members; a foreign standard
// exception arrives as exception_unknown with its type name and text.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "error/client_exceptions.h"
#include "error/server_exceptions.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/wire_io.h"
#include "wire_model.h"

namespace prototest {
namespace {

using namespace trel;

// A reference by id alone, with no session object behind it, which is all that a reply needs in
// order to be written.
const ref<DBSession> failing_session{obj_id(0x5E55)};

// Holds a factory in place of an instance, so each test can build its own fresh exception and own
// it.
struct wire_exception {
    std::function<exception_odb_base*()> make;
    // Whether the client raises it again; the one the table lacks travels
    // through its own raise.
    bool in_table = true;
};

// Arguments are taken by value and captured by copy, so string literals arrive as pointers and
// every call of the factory can construct from them again. A type_info cannot be copied, which is
// why the first entry below wraps its typeid in std::ref.
template <class E, class... A>
wire_exception make(A... args)
{
    return {[=] { return static_cast<exception_odb_base*>(new E(args...)); }};
}

// Both table-driven tests run over this list. A new wire exception belongs here, with in_table
// cleared if rethrow_by_table does not raise it.
std::vector<wire_exception> all_wire_exceptions()
{
    std::vector<wire_exception> all{
        make<exception_unknown>(std::ref(typeid(std::out_of_range)), "vector::at"),
        make<exception_already_locked>(),
        make<exception_path_not_dir>(),
        make<exception_path_does_not_exist>(),
        make<exception_session_not_init>(),
        make<exception_session_already_connected>(),
        make<exception_session_already_authenticated>(),
        make<exception_named_object_does_not_exist>(),
        make<exception_unexpected_object_in_stream>(),
        make<exception_unknown_objects_requested>(),
        make<exception_concurrent_update>(),
        make<exception_assert_failed>(),
        make<exception_openfile_failed>(),
        make<exception_opendir_failed>(),
        make<exception_objectmodel_not_found>(),
        make<exception_select_incompatible_type>(),
        make<exception_index_type_not_primitive>(),
        make<incompatible_type_for_field_index>(),
        make<exception_typeindex_not_found>(cls_id("app::Order")),
        make<exception_field_not_member_of_type>(cls_id("app::Order"), field_name("app::Order::total")),
        make<exception_invalid_regex>(std::string("a("), std::string("missing )")),
        make<exception_ambiguous_fieldname>(std::string("Field name total")),
        make<exception_typeindex_init_error>(std::string("no room"), cls_id("app::Order"), filepath("/tmp/x")),
        make<exception_fieldindex_init_error>(std::string("bad"), std::string("app::Order::total"),
                                              filepath("/tmp/y")),
        make<exception_unknown_objects>(),
        make<exception_serverauth_failed>(),
        make<exception_referencing_unknown_objects>(),
        make<exception_session_expired>(),
        make<exception_invalid_session_address>(),
        make<exception_invalid_session_id>(),
        make<exception_session_already_in_use>(),
        make<exception_not_yet_implemented>(std::string("CmdTxBegin")),
        make<exception_operation_cancelled>(),
        make<exception_reading_file>(filepath("/db/store.tsf"), 10l, 20l, 5l, 5, "I/O error"),
        make<exception_unexpected_stream_pos>(100l, 90l),
        make<exception_reading_index>(std::string("short read")),
        make<exception_corrupt_index_file>(std::string("bad checksum")),
        make<exception_database_limits_exceeded>(10ul, 9ul, 11ul),
    };
    // Built apart from the others because make() leaves in_table at its default of true.
    wire_exception missing = make<exception_index_not_found>(std::string("Field index not found: a::b"));
    missing.in_table = false;
    all.push_back(missing);
    return all;
}

// The client's side of a failure reply: read it, raise what it carries.
// Returns the raised exception, or null when nothing was raised.
std::unique_ptr<exception_odb_base> raised_on_client(const ResponseFailedException& reply)
{
    // The reply goes through bytes first, so what is raised below was rebuilt by the reader and is
    // not the object the test created.
    const auto back = read_reply_bytes(write_message(reply));
    const auto* failure = dynamic_cast<const ResponseFailedException*>(back.get());
    // The fatal ASSERT macros need a function returning void, and this one returns a pointer, so
    // the checks here only record a failure.
    EXPECT_NE(failure, nullptr);
    EXPECT_TRUE(back->failed());
    EXPECT_FALSE(back->success());
    try {
        // Returns normally when the reply carries no exception, and then the function falls
        // through to the null result.
        failure->rethrow();
    } catch (const exception_odb_base& e) {
        // The exception object ends with this handler, so a copy must outlive it. The clone keeps
        // the dynamic class, which copying through the base reference would cut off.
        return std::unique_ptr<exception_odb_base>(e.clone());
    }
    return nullptr;
}

// Same class, same members: written alone, both give the same bytes.
void expect_same(const exception_odb_base& sent, const exception_odb_base& got)
{
    // Both parameters are references to a polymorphic base, so typeid gives the class of the
    // object itself.
    EXPECT_EQ(typeid(got), typeid(sent));
    EXPECT_STREQ(got.what(), sent.what());
    // Equal bytes stand in for comparing members one by one, so a new reflected member is covered
    // without a change here.
    EXPECT_EQ(write_message(got), write_message(sent));
}

TEST(protocol_rethrow, every_wire_exception_is_raised_again_as_its_own_class_with_its_members)
{
    for (const wire_exception& w : all_wire_exceptions()) {
        const std::unique_ptr<exception_odb_base> sent(w.make());
        SCOPED_TRACE(typeid(*sent).name());
        // The reply gets a clone, so the original stays with its unique_ptr and can be compared
        // after the round trip.
        const ResponseFailedException reply(failing_session, sent->clone());
        const auto got = raised_on_client(reply);
        ASSERT_NE(got, nullptr);
        expect_same(*sent, *got);
    }
}

// Calls the table directly, without a reply or a serializer around it, so an entry that is missing
// from the table shows up even where the exception's own raise would hide it.
TEST(protocol_rethrow, the_fixed_table_raises_each_of_its_classes_and_nothing_else)
{
    for (const wire_exception& w : all_wire_exceptions()) {
        const std::unique_ptr<exception_odb_base> sent(w.make());
        SCOPED_TRACE(typeid(*sent).name());
        bool raised = false;
        try {
            // Throws for a class the table knows and returns for any other, so the flag stays
            // false for exception_index_not_found.
            rethrow_by_table(*sent);
        } catch (const exception_odb_base& e) {
            raised = true;
            expect_same(*sent, e);
        }
        // Fails in both directions: for a listed class that is not raised and for the unlisted one
        // if it is.
        EXPECT_EQ(raised, w.in_table);
    }
}

// The library exception has no wire class, so failure_reply must put its type name and text into
// an exception_unknown that can travel.
TEST(protocol_rethrow, a_foreign_exception_arrives_as_exception_unknown_with_its_type_and_text)
{
    const std::out_of_range error("vector::_M_range_check");
    const auto reply = failure_reply(failing_session, error);
    const auto got = raised_on_client(dynamic_cast<const ResponseFailedException&>(*reply));
    ASSERT_NE(got, nullptr);
    const auto* unknown = dynamic_cast<const exception_unknown*>(got.get());
    ASSERT_NE(unknown, nullptr);
    // The name is compared with what type_info::name() returns in this same program, because its
    // spelling depends on the compiler.
    EXPECT_EQ(unknown->type_name(), typeid(std::out_of_range).name());
    EXPECT_STREQ(unknown->what(), "vector::_M_range_check");
}

TEST(protocol_rethrow, failures_that_cannot_travel_or_carry_nothing_raise_nothing)
{
    // A client exception does not travel: the reply carries an
    // exception_unknown naming it instead of nothing.
    const auto reply = failure_reply(failing_session, exception_connect_fail());
    // Looks at the reply before it is written, so this shows the replacement is made when the
    // reply is built and not by the reader.
    const auto* carried = dynamic_cast<const ResponseFailedException&>(*reply).carried();
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(typeid(*carried), typeid(exception_unknown));

    // A failure reply read with no exception raises nothing and is a failure.
    const ResponseFailedException empty(failing_session, nullptr);
    // Null here means that rethrow() returned; the helper has already checked that the reply still
    // counts as failed.
    EXPECT_EQ(raised_on_client(empty), nullptr);
}

TEST(protocol_rethrow, a_wire_failure_is_carried_as_a_copy_of_its_class)
{
    const exception_not_yet_implemented error("CmdServerInfo");
    const auto reply = failure_reply(failing_session, error);
    const auto* carried = dynamic_cast<const ResponseFailedException&>(*reply).carried();
    ASSERT_NE(carried, nullptr);
    // The reply has to outlive the handler in which the error was caught, so it must hold an
    // object of its own at another address.
    EXPECT_NE(carried, &error);
    expect_same(error, *carried);
    EXPECT_EQ(dynamic_cast<const ResponseFailedException&>(*reply).session().object_id(), obj_id(0x5E55));
}

} // namespace
} // namespace prototest
