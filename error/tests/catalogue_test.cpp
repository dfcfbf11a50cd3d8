// Every exception of the catalogue, built through its constructors, against
// the exact text its what() must give.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "error/client_exceptions.h"
#include "error/exception_text.h"
#include "error/server_exceptions.h"

namespace {

using namespace trel;

// Stand-ins for the two kinds of candidates of an ambiguous field name: a
// field index answers fieldname(), a serializer node get_fieldname().
struct fake_field_index {
    std::string path;
    // from_fieldindex and from_nodes are templates over iterators of pointers, so a type of this
    // file will do as long as it has the method they call.
    std::string fieldname() const { return path; }
};
struct fake_node {
    std::string path;
    std::string get_fieldname() const { return path; }
};

// One row of the table. make holds the recipe, not the exception: the object is built when the
// loop calls it, under the trace that names the row, and the unique_ptr to the base lets rows of
// different classes share one type.
struct text_case {
    const char* label;
    std::function<std::unique_ptr<std::exception>()> make;
    std::string expected;
};

// Turns constructor arguments into a factory for T. The parameters are taken by value, so the
// factory owns its strings and numbers. An iterator or pointer is copied without what it points
// to: the ids behind the unknown_objects rows must still be alive when the factory runs.
template <class T, class... Args>
std::function<std::unique_ptr<std::exception>()> build(Args... args)
{
    // The lambda is not mutable, so the captured copies reach the constructor as const lvalues:
    // nothing is moved out of them, and a second call would build the same exception again.
    return [=] { return std::make_unique<T>(args...); };
}

// Serves exceptions that a function returns, such as from_nodes or login_refused. The call has to
// spell out T: a lambda is not a std::function, so T cannot be deduced from it, but once T is
// given the lambda converts.
template <class T>
std::function<std::unique_ptr<std::exception>()> by_value(std::function<T()> f)
{
    // The returned exception is moved or copied into the heap object, so its text must survive
    // that step as well.
    return [f] { return std::make_unique<T>(f()); };
}

// Runs the catalogue as one table. The ids and candidates are declared before it because the
// factories reach them by iterator or by reference, and they stay in scope until the loop has
// called the last factory.
TEST(catalogue, every_exception_gives_its_exact_text)
{
    // An empty range keeps the lead-in of the text and ends after the colon and the space, which
    // tells it from the default constructor, whose text is empty.
    const std::vector<obj_id> no_ids;
    // Two hex digits, so the text must pad to sixteen: 0x1f becomes 000000000000001f.
    const std::vector<obj_id> one_id{obj_id(0x1f)};
    // An id that is nearly all padding beside one that uses all sixteen digits and has its top bit
    // set, so a signed or shortened conversion would show. Each id is followed by a space, the
    // last one too.
    const std::vector<obj_id> two_ids{obj_id(1), obj_id(0xfedcba9876543210)};
    // Given in the order name, address.name, while the expected text has address.name first: the
    // paths are sorted before they are joined.
    const fake_field_index idx_a{"app::person::name"}, idx_b{"app::person::address.name"};
    const std::vector<const fake_field_index*> indices{&idx_a, &idx_b};
    // The path of node_b runs through app::entity, so both candidates end in the same name. It
    // sorts ahead of node_a's because a comes before n at the first character that differs.
    const fake_node node_a{"app::person::name"}, node_b{"app::person::app::entity::name"};
    const std::vector<const fake_node*> nodes{&node_a, &node_b};
    const std::vector<const fake_node*> nodes_reversed{&node_b, &node_a};

    // A default-built exception with members, such as concurrent_update, has an empty text rather
    // than a sentence with gaps; objectmodel_not_found differs and reports a session without a
    // database. Arguments carry explicit types because build passes on what it deduces: a bare
    // nullptr would arrive as nullptr_t, not as a const char*. The ULONG_MAX rows expect 2 to the
    // 64th minus 1, so they need an unsigned long of 64 bits.
    const text_case cases[] = {
        // Server exceptions without members: always empty.
        {"already_locked", build<exception_already_locked>(), ""},
        {"path_not_dir", build<exception_path_not_dir>(), ""},
        {"path_does_not_exist", build<exception_path_does_not_exist>(), ""},
        {"session_not_init", build<exception_session_not_init>(), ""},
        {"session_already_connected", build<exception_session_already_connected>(), ""},
        {"session_already_authenticated", build<exception_session_already_authenticated>(), ""},
        {"unexpected_object_in_stream", build<exception_unexpected_object_in_stream>(), ""},
        {"unknown_objects_requested", build<exception_unknown_objects_requested>(), ""},
        {"assert_failed", build<exception_assert_failed>(), ""},
        {"openfile_failed", build<exception_openfile_failed>(), ""},
        {"opendir_failed", build<exception_opendir_failed>(), ""},
        {"serverauth_failed", build<exception_serverauth_failed>(), ""},
        {"referencing_unknown_objects", build<exception_referencing_unknown_objects>(), ""},
        {"session_expired", build<exception_session_expired>(),
         "The session has expired: log in again on a new session"},
        {"invalid_session_address", build<exception_invalid_session_address>(),
         "The session is not this connection's: it is in use on another connection, comes from another address, or this connection has not logged in as it"},
        {"invalid_session_id", build<exception_invalid_session_id>(),
         "The server knows no such session"},
        {"session_already_in_use", build<exception_session_already_in_use>(),
         "Too many connections from this address have not logged in: no new session until they log in or time out"},
        {"operation_cancelled", build<exception_operation_cancelled>(),
         "The request was interrupted before it completed"},

        // Server exceptions with members.
        {"named_object_does_not_exist", build<exception_named_object_does_not_exist>(std::string("notes")),
         "No object is named 'notes'"},
        {"named_object_does_not_exist default", build<exception_named_object_does_not_exist>(), ""},
        {"concurrent_update",
         build<exception_concurrent_update>(obj_id(0x2a), std::string("the stored version changed")),
         "Concurrent update of object 000000000000002a: the stored version changed"},
        {"concurrent_update default", build<exception_concurrent_update>(), ""},
        {"incompatible_type_for_field_index, member named with its class's qualifier",
         build<incompatible_type_for_field_index>(cls_id("app::book"), std::string("app::book::_tags"),
                                                  std::string("it is a map")),
         "Field _tags of class app::book cannot be indexed: it is a map"},
        {"incompatible_type_for_field_index, the reason alone",
         build<incompatible_type_for_field_index>(std::string("a stored record cannot be read")),
         "a stored record cannot be read"},
        {"incompatible_type_for_field_index default", build<incompatible_type_for_field_index>(), ""},
        {"typeindex_not_found", build<exception_typeindex_not_found>(cls_id("app::person")),
         "The database has no class app::person"},
        {"typeindex_not_found default", build<exception_typeindex_not_found>(), ""},
        // Sentences made of the members; a field named with its class's own
        // qualifier is shown without it.
        {"field_not_member_of_type",
         build<exception_field_not_member_of_type>(cls_id("app::person"), std::string("app::person::_age")),
         "Field _age is not a member of class app::person"},
        {"field_not_member_of_type, a path of a base",
         build<exception_field_not_member_of_type>(cls_id("app::person"), std::string("app::entity::_id")),
         "Field app::entity::_id is not a member of class app::person"},
        {"field_not_member_of_type default", build<exception_field_not_member_of_type>(), ""},
        {"invalid_regex", build<exception_invalid_regex>(std::string("[a-"), std::string("missing ]")),
         "Invalid regular expression '[a-': missing ]"},
        {"invalid_regex default", build<exception_invalid_regex>(), ""},
        {"objectmodel_not_found", build<exception_objectmodel_not_found>(std::string("app"), std::string("ann")),
         "Database 'app' does not exist or user 'ann' may not use it"},
        {"objectmodel_not_found before a login",
         build<exception_objectmodel_not_found>(std::string("app"), std::string()),
         "Database 'app' does not exist or may not be used without a login"},
        {"objectmodel_not_found without a database", build<exception_objectmodel_not_found>(),
         "The session is not connected to a database"},
        {"select_incompatible_type",
         build<exception_select_incompatible_type>(cls_id("Point"), field_name("x"), std::string("\"abc\""),
                                                   std::string("trel::sint32")),
         "Value \"abc\" cannot be compared with field x of class Point (trel::sint32)"},
        {"select_incompatible_type without the field's type",
         build<exception_select_incompatible_type>(cls_id("Point"), field_name("Point::x"), std::string("'a'"),
                                                   std::string()),
         "Value 'a' cannot be compared with field x of class Point"},
        {"select_incompatible_type default", build<exception_select_incompatible_type>(), ""},
        {"index_type_not_primitive",
         build<exception_index_type_not_primitive>(cls_id("app::person"), field_name("app::person::nick"),
                                                   std::string("it is a map")),
         "Field nick of class app::person cannot be queried or indexed: it is a map"},
        {"index_type_not_primitive default", build<exception_index_type_not_primitive>(), ""},
        {"ambiguous_fieldname", build<exception_ambiguous_fieldname>(std::string("two fields")), "two fields"},
        {"ambiguous_fieldname from_fieldindex", by_value<exception_ambiguous_fieldname>([&] {
             // indices is captured by reference and read when the loop calls the factory. The
             // sorted paths are joined with a comma and a space, after the name as it was asked
             // for.
             return exception_ambiguous_fieldname::from_fieldindex("name", indices.begin(), indices.end());
         }),
         "Field name name is ambiguous: app::person::address.name, app::person::name"},
        {"ambiguous_fieldname from_nodes", by_value<exception_ambiguous_fieldname>([&] {
             // The name asked for is itself a full path here and is printed unshortened, unlike
             // the field names that lose their class's qualifier in other rows.
             return exception_ambiguous_fieldname::from_nodes("app::person::name", nodes.begin(), nodes.end());
         }),
         "Field name app::person::name is ambiguous: app::person::app::entity::name, app::person::name"},
        // The candidates come from sets ordered by address: any order gives one text.
        {"ambiguous_fieldname from_nodes in another order", by_value<exception_ambiguous_fieldname>([&] {
             // nodes_reversed is in sorted order already and nodes is not, so the two rows agree
             // because the paths are ordered by their text, not by position.
             return exception_ambiguous_fieldname::from_nodes("app::person::name", nodes_reversed.begin(),
                                                              nodes_reversed.end());
         }),
         "Field name app::person::name is ambiguous: app::person::app::entity::name, app::person::name"},
        {"ambiguous_fieldname without candidates", by_value<exception_ambiguous_fieldname>([&] {
             // end() passed twice is an empty range whose element type is still a pointer to
             // fake_node. Nothing is dereferenced, and the text stops after the colon and the
             // space.
             return exception_ambiguous_fieldname::from_nodes("x", nodes.end(), nodes.end());
         }),
         "Field name x is ambiguous: "},
        {"typeindex_init_error",
         build<exception_typeindex_init_error>(std::string("cannot create index"), cls_id("app::person"),
                                               filepath("/srv/db/0000000000000abc.tix")),
         "cannot create index (type app::person, path '/srv/db/0000000000000abc.tix' )"},
        {"fieldindex_init_error",
         build<exception_fieldindex_init_error>(std::string("file not readable"), std::string("app::person::_age"),
                                                filepath("/srv/db/1.fix")),
         "file not readable (field app::person::_age, path '/srv/db/1.fix' )"},
        {"unknown_objects over no ids", build<exception_unknown_objects>(no_ids.begin(), no_ids.end()),
         "unknown objects requested: "},
        {"unknown_objects over one id", build<exception_unknown_objects>(one_id.begin(), one_id.end()),
         "unknown objects requested: 000000000000001f "},
        {"unknown_objects over two ids", build<exception_unknown_objects>(two_ids.begin(), two_ids.end()),
         "unknown objects requested: 0000000000000001 fedcba9876543210 "},
        {"unknown_objects default", build<exception_unknown_objects>(), ""},
        {"not_yet_implemented", build<exception_not_yet_implemented>(std::string("CmdTxBegin")), "CmdTxBegin"},
        {"reading_file",
         build<exception_reading_file>(filepath("/srv/db/store.tsf"), std::int64_t(4096), std::int64_t(120),
                                       std::int64_t(-8), 5, "Input/output error"),
         "error reading file '/srv/db/store.tsf' at 4096, size 120, remaining to read -8, error: 5 "
         "Input/output error"},
        {"reading_file without error text",
         build<exception_reading_file>(filepath("a"), std::int64_t(0), std::int64_t(0), std::int64_t(0), 0,
                                       static_cast<const char*>(nullptr)),
         "error reading file 'a' at 0, size 0, remaining to read 0, error: 0 "},
        {"unexpected_stream_pos", build<exception_unexpected_stream_pos>(10L, -1L),
         "Unexpected stream position, expected 10, actual was -1."},
        {"reading_index", build<exception_reading_index>(std::string("type index file too short")),
         "type index file too short"},
        {"corrupt_index_file", build<exception_corrupt_index_file>(std::string("checksum mismatch at 64")),
         "checksum mismatch at 64"},
        {"database_limits_exceeded", build<exception_database_limits_exceeded>(100UL, 90UL, 120UL),
         "Max database size: 100, current size before this transaction: 90 actual size after this "
         "transaction: 120"},
        {"database_limits_exceeded prints unsigned",
         build<exception_database_limits_exceeded>(ULONG_MAX, 0UL, ULONG_MAX),
         "Max database size: 18446744073709551615, current size before this transaction: 0 actual size after "
         "this transaction: 18446744073709551615"},
        {"index_not_found", build<exception_index_not_found>(std::string("Field index not found: app::person::_age")),
         "Field index not found: app::person::_age"},

        // Client exceptions.
        {"auth_fail", build<exception_auth_fail>(), ""},
        {"auth_fail for a user", by_value<exception_auth_fail>([] { return login_refused("ann"); }),
         "Login refused for user 'ann': wrong password or unknown user"},
        {"connect_fail", build<exception_connect_fail>(), ""},
        {"connect_fail with a text", build<exception_connect_fail>(std::string("refused")), "refused"},
        {"session_fail", build<exception_session_fail>(), ""},
        {"type_not_primitive", build<exception_type_not_primitive>(), ""},
        {"object_not_sequence", build<exception_object_not_sequence>(), ""},
        {"object_not_acceptable_sequence", build<exception_object_not_acceptable_sequence>(), ""},
        {"serializer_reconnect",
         build<exception_serializer_reconnect>(std::string("class app::person: field _age lost\n")),
         "class app::person: field _age lost\n"},
        {"serializer_reconnect default", build<exception_serializer_reconnect>(), ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto e = c.make();
        EXPECT_EQ(std::string(e->what()), c.expected);
        // Every class of the catalogue belongs to the wire-capable branch, and
        // none sets the root text.
        const auto* odb = dynamic_cast<const exception_odb_base*>(e.get());
        // Fatal, because the next check dereferences odb. The first class outside
        // exception_odb_base therefore ends the test, and the rows after it are not run.
        ASSERT_NE(odb, nullptr);
        // The qualified name calls the root class's own what() without virtual dispatch. A plain
        // odb->what() would return the row's text again and say nothing of the root; a class that
        // handed its text down to the root would pass the first check and fail here.
        EXPECT_STREQ(odb->trel::exception::what(), "");
    }
}

// An exception without text is shown in words, never by its class name.
TEST(catalogue, shown_text_without_a_message_is_words_never_a_class_name)
{
    // shown is what exception_text makes of the exception, which differs from what() where that is
    // empty: exception_concurrent_update without arguments has an empty text in the table above
    // and a full sentence here.
    struct row {
        const char* label;
        std::function<std::unique_ptr<std::exception>()> make;
        std::string shown;
    };
    // An exception that brings a text is shown with it unchanged. One without gets a sentence
    // chosen for its class, and a standard exception with an empty text ends at "The cause is not
    // known".
    const row rows[] = {
        {"message of its own", build<exception_not_yet_implemented>(std::string("CmdTxBegin")), "CmdTxBegin"},
        {"reflected, empty", build<exception_concurrent_update>(), "Another transaction changed the object first"},
        {"reflected with an empty message", build<exception_unknown_objects>(),
         "The database holds no object of an id asked for"},
        {"interrupted", build<exception_operation_cancelled>(), "The request was interrupted before it completed"},
        {"foreign wrapper, empty", build<exception_unknown>(), "The server refused the request without saying why"},
        {"client exception, not reflected", build<exception_auth_fail>(), "The login was refused"},
        {"standard exception with a text", build<std::runtime_error>("disk full"), "disk full"},
        {"standard exception without text", build<std::runtime_error>(""), "The cause is not known"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // make() returns a temporary that is destroyed at the end of this statement, so the text
        // is kept as a string of its own for the checks that follow.
        const std::string shown = exception_text(*r.make());
        EXPECT_EQ(shown, r.shown);
        // Holds for the expected texts too: a row written with a qualified class name would match
        // above and still fail here.
        EXPECT_EQ(shown.find("::"), std::string::npos);
    }
}

} // namespace
