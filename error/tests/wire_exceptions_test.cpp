// The wire-capable exceptions: their descriptors in the class registry,
// creation by class id, copies by clone() and by the copy constructor, and
// the wrapping of foreign exceptions.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "error/client_exceptions.h"
#include "error/server_exceptions.h"

namespace {

using namespace trel;

// One row of the table the tests loop over. The two functions hide the concrete class behind
// exception_odb_base, so a test can build and copy each exception without being a template itself.
struct wire_case {
    std::string name; // class name without namespace
    // Points at the compiler's own type_info object, which lives as long as the program, so the
    // row does not own it.
    const std::type_info* type;
    std::vector<std::string> members; // reflected, in order
    // An instance with every reflected member set.
    std::function<std::unique_ptr<exception_odb_base>()> sample;
    // Runs the copy constructor of the row's class. The argument must be an instance of exactly
    // that class or one derived from it.
    std::function<std::unique_ptr<exception_odb_base>(const exception_odb_base&)> copy;
};

// Builds the row for T, the one place where the concrete type is known at compile time. The
// default sample is a default-constructed T, which suits classes without reflected members; a row
// that lists members has to pass its own sample, because the clone test rejects a member that
// reads as empty.
template <class T>
wire_case row(std::string name, std::vector<std::string> members, std::function<T()> sample = [] { return T(); })
{
    // The lambda captures sample by value, since the parameter is gone once row() has returned
    // while the table keeps calling it.
    return {std::move(name), &typeid(T), std::move(members),
            [sample] { return std::unique_ptr<exception_odb_base>(new T(sample())); },
            [](const exception_odb_base& e) {
                // A cast to a reference throws std::bad_cast on a mismatch, where a pointer cast
                // would give null and the copy would then dereference it.
                return std::unique_ptr<exception_odb_base>(new T(dynamic_cast<const T&>(e)));
            }};
}

// Read by the exception_unknown_objects sample as an iterator range, when a test calls that
// sample.
const std::vector<obj_id> some_ids{obj_id(7), obj_id(8)};

// exception_unknown, then the server exceptions in registration order.
const std::vector<wire_case>& wire_cases()
{
    // Built on the first call and shared by the tests. The order of the rows is part of the
    // expectation: the first must stay exception_unknown, which the registration test skips, and
    // the rest are compared one by one with the registered server classes. A new server exception
    // therefore needs its row at the matching place.
    static const std::vector<wire_case> cases{
        row<exception_unknown>("exception_unknown", {"_type", "_what"},
                               [] { return exception_unknown(typeid(std::logic_error), "no such thing"); }),
        row<exception_already_locked>("exception_already_locked", {}),
        row<exception_path_not_dir>("exception_path_not_dir", {}),
        row<exception_path_does_not_exist>("exception_path_does_not_exist", {}),
        row<exception_session_not_init>("exception_session_not_init", {}),
        row<exception_session_already_connected>("exception_session_already_connected", {}),
        row<exception_session_already_authenticated>("exception_session_already_authenticated", {}),
        row<exception_named_object_does_not_exist>("exception_named_object_does_not_exist", {"_name"},
                                                   [] { return exception_named_object_does_not_exist("notes"); }),
        row<exception_unexpected_object_in_stream>("exception_unexpected_object_in_stream", {}),
        row<exception_unknown_objects_requested>("exception_unknown_objects_requested", {}),
        row<exception_concurrent_update>("exception_concurrent_update", {"_id", "_reason"},
                                         [] { return exception_concurrent_update(obj_id(7), "changed first"); }),
        row<exception_assert_failed>("exception_assert_failed", {}),
        row<exception_openfile_failed>("exception_openfile_failed", {}),
        row<exception_opendir_failed>("exception_opendir_failed", {}),
        row<exception_objectmodel_not_found>("exception_objectmodel_not_found", {"_database", "_user"},
                                             [] { return exception_objectmodel_not_found("app", "ann"); }),
        row<exception_select_incompatible_type>(
            "exception_select_incompatible_type", {"_cls_id", "_field_name", "_value", "_field_type"},
            [] { return exception_select_incompatible_type(cls_id("app::p"), "_a", "\"x\"", "trel::sint32"); }),
        row<exception_index_type_not_primitive>(
            "exception_index_type_not_primitive", {"_cls_id", "_field_name", "_field_type"},
            [] { return exception_index_type_not_primitive(cls_id("app::p"), "_n", "std::wstring"); }),
        row<incompatible_type_for_field_index>(
            "incompatible_type_for_field_index", {"_cls_id", "_member", "_reason"},
            [] { return incompatible_type_for_field_index(cls_id("app::p"), "_m", "it is a map"); }),
        row<exception_typeindex_not_found>("exception_typeindex_not_found", {"_msg"},
                                           [] { return exception_typeindex_not_found(cls_id("app::person")); }),
        row<exception_field_not_member_of_type>(
            "exception_field_not_member_of_type", {"_cls_id", "_field_name"},
            [] { return exception_field_not_member_of_type(cls_id("app::person"), "app::person::_age"); }),
        row<exception_invalid_regex>("exception_invalid_regex", {"_regex", "_error"},
                                     [] { return exception_invalid_regex("[a-", "missing ]"); }),
        row<exception_ambiguous_fieldname>("exception_ambiguous_fieldname", {"_msg"},
                                           [] { return exception_ambiguous_fieldname("Field name x"); }),
        row<exception_typeindex_init_error>("exception_typeindex_init_error", {"_msg"},
                                            [] {
                                                // The constructor takes a text, a class id and a
                                                // path, but the class reflects a single string, so
                                                // the row lists one member for three arguments.
                                                return exception_typeindex_init_error("failed", cls_id("app::p"),
                                                                                      filepath("/d/1.tix"));
                                            }),
        row<exception_fieldindex_init_error>(
            "exception_fieldindex_init_error", {"_msg"},
            [] { return exception_fieldindex_init_error("failed", "app::p::_a", filepath("/d/1.fix")); }),
        row<exception_unknown_objects>("exception_unknown_objects", {"_msg"},
                                       [] { return exception_unknown_objects(some_ids.begin(), some_ids.end()); }),
        row<exception_serverauth_failed>("exception_serverauth_failed", {}),
        row<exception_referencing_unknown_objects>("exception_referencing_unknown_objects", {}),
        row<exception_session_expired>("exception_session_expired", {}),
        row<exception_invalid_session_address>("exception_invalid_session_address", {}),
        row<exception_invalid_session_id>("exception_invalid_session_id", {}),
        row<exception_session_already_in_use>("exception_session_already_in_use", {}),
        row<exception_not_yet_implemented>("exception_not_yet_implemented", {"_msg"},
                                           [] { return exception_not_yet_implemented("CmdTxBegin"); }),
        row<exception_operation_cancelled>("exception_operation_cancelled", {}),
        row<exception_reading_file>("exception_reading_file", {"_msg"},
                                    [] { return exception_reading_file(filepath("/d/store.tsf"), 1, 2, 3, 4, "x"); }),
        row<exception_unexpected_stream_pos>("exception_unexpected_stream_pos", {"_msg"},
                                             [] { return exception_unexpected_stream_pos(10, -1); }),
        row<exception_reading_index>("exception_reading_index", {"_msg"},
                                     [] { return exception_reading_index("short read"); }),
        row<exception_corrupt_index_file>("exception_corrupt_index_file", {"_msg"},
                                          [] { return exception_corrupt_index_file("bad checksum"); }),
        row<exception_database_limits_exceeded>("exception_database_limits_exceeded", {"_msg"},
                                                [] { return exception_database_limits_exceeded(100, 90, 120); }),
        row<exception_index_not_found>("exception_index_not_found", {"_msg"},
                                       [] { return exception_index_not_found("Field index not found: app::p::_a"); }),
        row<exception_access_refused>("exception_access_refused", {"_msg"},
                                      [] { return exception_access_refused("User 'u1' may not use database 'pts'"); }),
        row<exception_session_ended>("exception_session_ended", {"_msg"},
                                     [] { return exception_session_ended("User 'u1' was dropped"); }),
        row<exception_database_dropped>("exception_database_dropped", {"_msg"},
                                        [] { return exception_database_dropped("Database 'pts' was dropped"); }),
        row<exception_server_full>("exception_server_full", {"_msg"},
                                   [] { return exception_server_full("The server is full"); }),
        row<exception_name_taken>("exception_name_taken", {"_msg"},
                                  [] { return exception_name_taken("Database 'shop' exists already"); }),
        row<exception_logins_slowed>("exception_logins_slowed", {"_msg"},
                                     [] { return exception_logins_slowed("Logins from 127.0.0.1 are being slowed"); }),
    };
    return cases;
}

// Looks a class up by its name with the namespace put in front, so "exception_server_full" is
// sought as "trel::exception_server_full". A name the registry lacks ends in an exception from
// get_cls(), and a descriptor that is not one of a class in std::bad_cast; either fails the
// calling test.
const cls_class_base& descriptor_of(const std::string& name)
{
    return dynamic_cast<const cls_class_base&>(cls_reg::get_cls(cls_id("trel::" + name)));
}

// The text of a reflected member of the most-derived object e, read through
// its descriptor; members are strings, class ids, field paths or object ids
// (the null id reads as empty).
std::string member_text(const mbr_base& m, const exception_odb_base& e)
{
    // A dynamic_cast to a void pointer gives the start of the complete object. The descriptor
    // works from that address, which need not be the one of the exception_odb_base part that e
    // refers to.
    const void* object = dynamic_cast<const void*>(&e);
    // The member pointer is untyped, so the descriptor's class id decides which static_cast is
    // allowed below. Each new kind of reflected member needs a branch of its own here.
    const cls_id& type = m.get_cls().clsid();
    if (type == cls_reg::get_cls<std::string>().clsid())
        return *static_cast<const std::string*>(m.get_const_ptr(object));
    if (type == cls_reg::get_cls<cls_id>().clsid())
        return static_cast<const cls_id*>(m.get_const_ptr(object))->text();
    if (type == field_name::kmv_class.clsid())
        return static_cast<const field_name*>(m.get_const_ptr(object))->text();
    if (type == cls_reg::get_cls<obj_id>().clsid()) {
        const auto& id = *static_cast<const obj_id*>(m.get_const_ptr(object));
        // Mapping the null id to an empty text lets the creation test compare members of different
        // types with the same "".
        return id == obj_id::null() ? std::string() : static_cast<std::string>(id);
    }
    // Records the failure without leaving the function. It is needed because the empty string
    // returned next is just what the creation test expects of an unset member.
    ADD_FAILURE() << "member " << m.name() << " of unexpected type " << type;
    return {};
}

// Keeps the order in which the descriptor lists its members, since the caller compares the result
// with the row's list element by element.
std::vector<std::string> wire_member_names(const cls_class_base& d)
{
    std::vector<std::string> names;
    for (const mbr_base* m : d.get_members())
        names.push_back(m->name().text());
    return names;
}

// Compares the class ids in server_exception_classes() with the table as whole vectors, so a class
// that is absent, extra or out of place makes the test fail.
TEST(wire_exceptions, server_exceptions_register_in_order_after_their_base)
{
    std::vector<std::string> expected;
    // Starts at 1 because row 0 is exception_unknown, which derives from exception_odb_base
    // directly and is not among the server classes.
    for (std::size_t i = 1; i < wire_cases().size(); ++i)
        expected.push_back("trel::" + wire_cases()[i].name);
    std::vector<std::string> registered;
    for (const cls_class_base* d : server_exception_classes())
        registered.push_back(d->clsid().text());
    EXPECT_EQ(registered, expected);
}

// Checks the static side of each descriptor, without creating an exception.
TEST(wire_exceptions, descriptors_name_type_base_and_members)
{
    for (const auto& c : wire_cases()) {
        SCOPED_TRACE(c.name);
        const cls_class_base& d = descriptor_of(c.name);
        ASSERT_NE(d.type(), nullptr);
        EXPECT_EQ(*d.type(), *c.type);
        // Comparing addresses shows that the lookup by type and the lookup by class id end at the
        // same descriptor object, not at two equal ones.
        EXPECT_EQ(&cls_reg::get_cls(*c.type), &d);
        // The two descriptors have different static types. The cast gives the conditional a common
        // type to which the reference can bind, so the address taken below is that of the real
        // descriptor.
        const cls_base& expected_base = c.name == "exception_unknown"
                                            ? static_cast<const cls_base&>(exception_odb_base::kmv_class)
                                            : exception_server_base::kmv_class;
        // An ASSERT, because the next line indexes the list and must not run when it is empty.
        ASSERT_EQ(d.get_bases().size(), 1u);
        EXPECT_EQ(d.get_bases()[0], &expected_base);
        EXPECT_EQ(wire_member_names(d), c.members);
    }
}

// Takes the path of code that knows only a class id: create an object, reach its exception base
// through the descriptor, look at it, and destroy it through the same descriptor.
TEST(wire_exceptions, created_by_class_id_as_their_class_with_empty_members)
{
    const cls_base& root = exception_odb_base::kmv_class;
    for (const auto& c : wire_cases()) {
        SCOPED_TRACE(c.name);
        const cls_class_base& d = descriptor_of(c.name);
        void* p = d.create();
        ASSERT_NE(p, nullptr);
        // p is untyped and points to the complete object, so the descriptor has to do the step up
        // to the base. A plain static_cast from the void pointer would be wrong wherever the base
        // part starts at another address.
        auto* e = static_cast<exception_odb_base*>(d.cast_up_base(root, p));
        ASSERT_NE(e, nullptr);
        // The base is polymorphic, so typeid of the dereferenced pointer gives the class that was
        // really created.
        EXPECT_EQ(typeid(*e), *c.type);
        EXPECT_EQ(&d.get_concrete_type(p), &d);
        for (const mbr_base* m : d.get_members())
            EXPECT_EQ(member_text(*m, *e), "") << m->name();
        // Without a database the refusal means the session has none; the
        // refusals of sessions say why whatever their members.
        const std::map<std::string, std::string> fixed_texts{
            {"exception_objectmodel_not_found", "The session is not connected to a database"},
            {"exception_session_expired", "The session has expired: log in again on a new session"},
            {"exception_invalid_session_address",
             "The session is not this connection's: it is in use on another connection, comes from another "
             "address, or this connection has not logged in as it"},
            {"exception_invalid_session_id", "The server knows no such session"},
            {"exception_session_already_in_use",
             "Too many connections from this address have not logged in: no new session until they log in or "
             "time out"},
        };
        const auto fixed = fixed_texts.find(std::string(c.name));
        // A class without an entry in the map must have an empty text: exception_path_not_dir
        // gives "", while exception_session_expired gives its fixed sentence even though it was
        // just default-created.
        EXPECT_STREQ(e->what(), fixed == fixed_texts.end() ? "" : fixed->second.c_str());
        // Takes the pointer that create() returned, not the one adjusted to the base.
        d.destroy(p);
    }
}

// Sends each sample through both ways of copying, the virtual clone() and the copy constructor,
// and compares the members and the text with the original's.
TEST(wire_exceptions, clone_and_copy_keep_class_and_members)
{
    for (const auto& c : wire_cases()) {
        SCOPED_TRACE(c.name);
        const cls_class_base& d = descriptor_of(c.name);
        const auto original = c.sample();
        // clone() returns a raw pointer that the caller owns; the unique_ptr takes it over at
        // once.
        const std::unique_ptr<exception_odb_base> cloned(original->clone());
        const auto copied = c.copy(*original);
        // Must stop the test here, because typeid of a dereferenced null pointer would throw
        // further down.
        ASSERT_NE(cloned, nullptr);
        EXPECT_NE(cloned.get(), original.get());
        EXPECT_EQ(typeid(*cloned), *c.type);
        for (const mbr_base* m : d.get_members()) {
            const std::string value = member_text(*m, *original);
            // Guards the two comparisons below: if the original's member were empty, a copy that
            // lost it would still compare equal.
            EXPECT_NE(value, "") << m->name() << ": the sample sets every member";
            EXPECT_EQ(member_text(*m, *cloned), value) << m->name();
            EXPECT_EQ(member_text(*m, *copied), value) << m->name();
        }
        EXPECT_STREQ(cloned->what(), original->what());
        EXPECT_STREQ(copied->what(), original->what());
    }
}

// Pins the descriptor types of both members. member_text() turns strings, class ids and field
// names alike into text, so the other tests would still pass if _field_name became a plain string.
TEST(wire_exceptions, field_path_member_is_a_field_name)
{
    const auto& d = descriptor_of("exception_field_not_member_of_type");
    ASSERT_EQ(d.get_members().size(), 2u);
    EXPECT_EQ(&d.get_members()[0]->get_cls(), &cls_reg::get_cls<cls_id>());
    EXPECT_EQ(&d.get_members()[1]->get_cls(), &cls_reg::get_cls<field_name>());
}

// Covers both forms of create(), the one that allocates and the one that builds in storage given
// by the caller. A null result from either says that no object was made, so there is nothing to
// destroy.
TEST(wire_exceptions, abstract_bases_cannot_be_created_by_class_id)
{
    for (const char* id : {"trel::exception_odb_base", "trel::exception_server_base"}) {
        SCOPED_TRACE(id);
        const cls_base& d = cls_reg::get_cls(cls_id(id));
        EXPECT_EQ(d.create(), nullptr);
        // Aligned for any ordinary type, so that alignment cannot be the reason for the null
        // result.
        alignas(std::max_align_t) unsigned char storage[256];
        EXPECT_EQ(d.create(storage), nullptr);
    }
    const auto& server_base = exception_server_base::kmv_class;
    ASSERT_EQ(server_base.get_bases().size(), 1u);
    EXPECT_EQ(server_base.get_bases()[0], &exception_odb_base::kmv_class);
    EXPECT_TRUE(server_base.get_members().empty());
    EXPECT_TRUE(exception_odb_base::kmv_class.get_bases().empty());
    EXPECT_TRUE(exception_odb_base::kmv_class.get_members().empty());
}

// Covers a caught exception with a text, a null text, and a type that is not an exception with a
// text full of special characters.
TEST(wire_exceptions, unknown_keeps_the_foreign_type_name_and_text)
{
    try {
        (void)std::vector<int>{}.at(3);
        // FAIL() records the failure and returns from the test; it throws nothing, so the handler
        // below does not swallow it.
        FAIL() << "at() did not throw";
    } catch (const std::exception& caught) {
        // typeid looks through the reference at the object itself, because std::exception is
        // polymorphic.
        const exception_unknown wrapped(typeid(caught), caught.what());
        // The dynamic type of what was caught, not the type of the handler.
        EXPECT_EQ(wrapped.type_name(), typeid(std::out_of_range).name());
        // The mangled name of the Itanium C++ ABI, used by GCC and Clang: St stands for std:: and
        // 12 is the length of out_of_range. Under another ABI this literal would differ, while the
        // line above would still hold.
        EXPECT_EQ(wrapped.type_name(), "St12out_of_range");
        EXPECT_STREQ(wrapped.what(), caught.what());
        // The qualified name switches off virtual dispatch, so this reads the root class's own
        // text and not the override checked just before.
        EXPECT_STREQ(wrapped.trel::exception::what(), "") << "the root text does not carry the message";
    }
    const exception_unknown no_text(typeid(std::runtime_error), nullptr);
    // A null text is accepted and reads as an empty string, never as a null pointer.
    EXPECT_STREQ(no_text.what(), "");
    const exception_unknown odd_text(typeid(int), "line one\nline \"two\"\t\x01");
    // Line breaks, quotes, tabs and control characters come back unchanged, without escaping.
    EXPECT_STREQ(odd_text.what(), "line one\nline \"two\"\t\x01");
    // The Itanium ABI's name for int.
    EXPECT_EQ(odd_text.type_name(), "i");
}

// The opposite of the table tests: these classes share exception_odb_base with the server's, yet
// clone() gives null and the registry has no entry for them, by type or by id.
TEST(wire_exceptions, client_exceptions_are_not_reflected_and_do_not_clone)
{
    const std::vector<std::pair<std::string, std::shared_ptr<exception_client_base>>> clients{
        {"exception_auth_fail", std::make_shared<exception_auth_fail>()},
        {"exception_connect_fail", std::make_shared<exception_connect_fail>()},
        {"exception_session_fail", std::make_shared<exception_session_fail>()},
        {"exception_type_not_primitive", std::make_shared<exception_type_not_primitive>()},
        {"exception_object_not_sequence", std::make_shared<exception_object_not_sequence>()},
        {"exception_object_not_acceptable_sequence", std::make_shared<exception_object_not_acceptable_sequence>()},
        {"exception_serializer_reconnect", std::make_shared<exception_serializer_reconnect>("report")},
    };
    for (const auto& [name, e] : clients) {
        SCOPED_TRACE(name);
        // Calls clone() through the common base, as code that holds just an exception_odb_base
        // would.
        const exception_odb_base& as_wire = *e;
        EXPECT_EQ(as_wire.clone(), nullptr);
        // find() reports an unregistered type with null, whereas get_cls() below throws
        // exception_unknown_type.
        EXPECT_EQ(cls_reg::find(typeid(*e)), nullptr);
        EXPECT_THROW(cls_reg::get_cls(cls_id("trel::" + name)), exception_unknown_type);
    }
    EXPECT_EQ(cls_reg::find(typeid(exception_client_base)), nullptr);
}

} // namespace
