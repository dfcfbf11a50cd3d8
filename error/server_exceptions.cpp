/*
 * Gives every concrete server exception its descriptor, destructor, clone() and raise() by
 * expanding one macro list, then adds by hand what differs: the registered members, the
 * constructors and the texts. The texts come about in two ways. Message classes format theirs in
 * the constructor and register it as _msg, so the finished text travels. Composed classes register
 * only the facts, and what() builds the text from them on the side that asks. An empty composed
 * text is deliberate: exception_text() then puts its own words in its place.
 */
#include "error/server_exceptions.h"

#include <algorithm>

#include <fmt/format.h>

namespace trel {

// The concrete server exceptions in registration order. Client and server
// build the same descriptors from this list; the order is also the order of
// the client's table of classes it raises again.
#define TREL_SERVER_EXCEPTIONS(X)              \
    X(exception_already_locked)                \
    X(exception_path_not_dir)                  \
    X(exception_path_does_not_exist)           \
    X(exception_session_not_init)              \
    X(exception_session_already_connected)     \
    X(exception_session_already_authenticated) \
    X(exception_named_object_does_not_exist)   \
    X(exception_unexpected_object_in_stream)   \
    X(exception_unknown_objects_requested)     \
    X(exception_concurrent_update)             \
    X(exception_assert_failed)                 \
    X(exception_openfile_failed)               \
    X(exception_opendir_failed)                \
    X(exception_objectmodel_not_found)         \
    X(exception_select_incompatible_type)      \
    X(exception_index_type_not_primitive)      \
    X(incompatible_type_for_field_index)       \
    X(exception_typeindex_not_found)           \
    X(exception_field_not_member_of_type)      \
    X(exception_invalid_regex)                 \
    X(exception_ambiguous_fieldname)           \
    X(exception_typeindex_init_error)          \
    X(exception_fieldindex_init_error)         \
    X(exception_unknown_objects)               \
    X(exception_serverauth_failed)             \
    X(exception_referencing_unknown_objects)   \
    X(exception_session_expired)               \
    X(exception_invalid_session_address)       \
    X(exception_invalid_session_id)            \
    X(exception_session_already_in_use)        \
    X(exception_not_yet_implemented)           \
    X(exception_operation_cancelled)           \
    X(exception_reading_file)                  \
    X(exception_unexpected_stream_pos)         \
    X(exception_reading_index)                 \
    X(exception_corrupt_index_file)            \
    X(exception_database_limits_exceeded)      \
    X(exception_index_not_found)               \
    X(exception_access_refused)                \
    X(exception_session_ended)                 \
    X(exception_database_dropped)              \
    X(exception_server_full)                   \
    X(exception_name_taken)                    \
    X(exception_logins_slowed)

// Static descriptors of one source file are constructed, and so registered,
// in the order of their definitions.
cls<exception_server_base> exception_server_base::kmv_class{"trel::exception_server_base"};

// For exception_path_not_dir this expands to the definition of exception_path_not_dir::kmv_class
// with the name "trel::exception_path_not_dir". The name comes from the class's spelling, so
// renaming a class also changes the name it is registered under.
#define TREL_DEFINE_DESCRIPTOR(name) cls<name> name::kmv_class{"trel::" #name};
// The base's descriptor is defined above this line and so is registered before all of these. A
// class inserted in the middle of the list shifts the place of every later one, for client and
// server alike.
TREL_SERVER_EXCEPTIONS(TREL_DEFINE_DESCRIPTOR)
#undef TREL_DEFINE_DESCRIPTOR

const std::vector<const cls_class_base*>& server_exception_classes()
{
// Each entry expands to an address followed by a comma; the comma after the last one is allowed in
// a braced list.
#define TREL_LIST_DESCRIPTOR(name) &name::kmv_class,
    // Built on the first call. Only addresses are taken, so the list is right even if that call
    // comes before the descriptors themselves are constructed. The abstract base is not in it, as
    // it cannot be raised.
    static const std::vector<const cls_class_base*> classes{TREL_SERVER_EXCEPTIONS(TREL_LIST_DESCRIPTOR)};
#undef TREL_LIST_DESCRIPTOR
    return classes;
}

// What every concrete class has alike: destructor, clone and raise.
#define TREL_DEFINE_COMMON(name)                                        \
    name::~name() = default;                                            \
    exception_odb_base* name::clone() const { return new name(*this); } \
    void name::raise() const { throw *this; }
// Both bodies must be repeated for each class: new and throw copy by the static type, so a version
// inherited from a base would lose the members of the derived class. A class added to the list
// gets these three definitions here and must declare them, but its kmv_class_init has to be
// written separately.
TREL_SERVER_EXCEPTIONS(TREL_DEFINE_COMMON)
#undef TREL_DEFINE_COMMON

const char* exception_session_expired::what() const noexcept
{
    // This and the three texts below are literals: they need no memory, cannot fail and do not
    // travel, since each side has them in its own program.
    return "The session has expired: log in again on a new session";
}

const char* exception_invalid_session_address::what() const noexcept
{
    return "The session is not this connection's: it is in use on another connection, comes from another "
           "address, or this connection has not logged in as it";
}

const char* exception_invalid_session_id::what() const noexcept
{
    return "The server knows no such session";
}

const char* exception_session_already_in_use::what() const noexcept
{
    return "Too many connections from this address have not logged in: no new session until they log in or "
           "time out";
}

exception_server_base::~exception_server_base() = default;
exception_server_composed::~exception_server_composed() = default;

// Composes on the first call and not in the constructor, because a received exception is made
// empty and gets its members afterwards. _text is not registered by the classes below, so the
// receiver composes it anew. An empty result is not remembered as done: compose() then runs again
// at the next call, which is cheap because it returns at once.
const char* exception_server_composed::what() const noexcept
{
    if (_text.empty()) {
        // compose() allocates, and an exception leaving a noexcept function would end the program
        // through std::terminate.
        try {
            _text = compose();
        } catch (...) {
            // Out of memory: the class id stands in for the empty text.
        }
    }
    // The pointer refers to the member, so it is valid only as long as this exception object.
    return _text.c_str();
}

// Links the server exceptions to the root of those that travel; the classes below name this class
// as their base in turn.
void exception_server_base::kmv_class_init(cls<exception_server_base>& c) { c.base<exception_odb_base>(); }

// The classes without members register their base only.
#define TREL_DEFINE_PLAIN_INIT(name) \
    void name::kmv_class_init(cls<name>& c) { c.base<exception_server_base>(); }
// A class that gains a member must leave this group and register it, or the member stays behind
// when the exception is sent. The lines have no semicolon because each expands to a complete
// function definition.
TREL_DEFINE_PLAIN_INIT(exception_already_locked)
TREL_DEFINE_PLAIN_INIT(exception_path_not_dir)
TREL_DEFINE_PLAIN_INIT(exception_path_does_not_exist)
TREL_DEFINE_PLAIN_INIT(exception_session_not_init)
TREL_DEFINE_PLAIN_INIT(exception_session_already_connected)
TREL_DEFINE_PLAIN_INIT(exception_session_already_authenticated)
TREL_DEFINE_PLAIN_INIT(exception_unexpected_object_in_stream)
TREL_DEFINE_PLAIN_INIT(exception_unknown_objects_requested)
TREL_DEFINE_PLAIN_INIT(exception_assert_failed)
TREL_DEFINE_PLAIN_INIT(exception_openfile_failed)
TREL_DEFINE_PLAIN_INIT(exception_opendir_failed)
TREL_DEFINE_PLAIN_INIT(exception_serverauth_failed)
TREL_DEFINE_PLAIN_INIT(exception_referencing_unknown_objects)
TREL_DEFINE_PLAIN_INIT(exception_session_expired)
TREL_DEFINE_PLAIN_INIT(exception_invalid_session_address)
TREL_DEFINE_PLAIN_INIT(exception_invalid_session_id)
TREL_DEFINE_PLAIN_INIT(exception_session_already_in_use)
TREL_DEFINE_PLAIN_INIT(exception_operation_cancelled)
#undef TREL_DEFINE_PLAIN_INIT

// The classes whose one member is the message.
#define TREL_DEFINE_MSG_INIT(name)          \
    void name::kmv_class_init(cls<name>& c) \
    {                                       \
        c.base<exception_server_base>();    \
        c.member(&name::_msg, "_msg");      \
    }
TREL_DEFINE_MSG_INIT(exception_typeindex_not_found)
TREL_DEFINE_MSG_INIT(exception_ambiguous_fieldname)
TREL_DEFINE_MSG_INIT(exception_typeindex_init_error)
TREL_DEFINE_MSG_INIT(exception_fieldindex_init_error)
TREL_DEFINE_MSG_INIT(exception_unknown_objects)
TREL_DEFINE_MSG_INIT(exception_not_yet_implemented)
TREL_DEFINE_MSG_INIT(exception_reading_file)
TREL_DEFINE_MSG_INIT(exception_unexpected_stream_pos)
TREL_DEFINE_MSG_INIT(exception_reading_index)
TREL_DEFINE_MSG_INIT(exception_corrupt_index_file)
TREL_DEFINE_MSG_INIT(exception_database_limits_exceeded)
TREL_DEFINE_MSG_INIT(exception_index_not_found)
TREL_DEFINE_MSG_INIT(exception_access_refused)
TREL_DEFINE_MSG_INIT(exception_session_ended)
TREL_DEFINE_MSG_INIT(exception_database_dropped)
TREL_DEFINE_MSG_INIT(exception_server_full)
TREL_DEFINE_MSG_INIT(exception_name_taken)
TREL_DEFINE_MSG_INIT(exception_logins_slowed)
#undef TREL_DEFINE_MSG_INIT

#undef TREL_SERVER_EXCEPTIONS

void exception_field_not_member_of_type::kmv_class_init(cls<exception_field_not_member_of_type>& c)
{
    // Neither this class nor the others with facts of their own register a text: the members named
    // here are all that compose() has to work with after the journey.
    c.base<exception_server_base>();
    c.member(&exception_field_not_member_of_type::_cls_id, "_cls_id");
    c.member(&exception_field_not_member_of_type::_field_name, "_field_name");
}

void exception_invalid_regex::kmv_class_init(cls<exception_invalid_regex>& c)
{
    c.base<exception_server_base>();
    // The pattern and the error travel separately, and compose() joins them.
    c.member(&exception_invalid_regex::_regex, "_regex");
    c.member(&exception_invalid_regex::_error, "_error");
}

void exception_objectmodel_not_found::kmv_class_init(cls<exception_objectmodel_not_found>& c)
{
    c.base<exception_server_base>();
    // An empty user is meaningful here: compose() takes it as a request made without a login.
    c.member(&exception_objectmodel_not_found::_database, "_database");
    c.member(&exception_objectmodel_not_found::_user, "_user");
}

void exception_select_incompatible_type::kmv_class_init(cls<exception_select_incompatible_type>& c)
{
    c.base<exception_server_base>();
    c.member(&exception_select_incompatible_type::_cls_id, "_cls_id");
    c.member(&exception_select_incompatible_type::_field_name, "_field_name");
    c.member(&exception_select_incompatible_type::_value, "_value");
    // The field's type travels as text, so the receiver can print it without knowing the type.
    c.member(&exception_select_incompatible_type::_field_type, "_field_type");
}

void exception_index_type_not_primitive::kmv_class_init(cls<exception_index_type_not_primitive>& c)
{
    c.base<exception_server_base>();
    c.member(&exception_index_type_not_primitive::_cls_id, "_cls_id");
    c.member(&exception_index_type_not_primitive::_field_name, "_field_name");
    c.member(&exception_index_type_not_primitive::_field_type, "_field_type");
}

namespace {

// The field as its class names it: without the class's own qualifier.
std::string member_of(const cls_id& type, const field_name& field)
{
    // With class "trel::person" the prefix is "trel::person::", 14 characters, and the field
    // "trel::person::_name" becomes "_name". A field qualified by another class, such as a base,
    // does not match and keeps its full name.
    const std::string prefix = type.text() + "::";
    const std::string& text = field.text();
    // Without the test for an empty class the prefix would be just "::" and would cut a leading
    // "::" off a field. The size must be greater, not equal, so that the result is never empty.
    if (!type.text().empty() && text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0)
        return text.substr(prefix.size());
    return text;
}

} // namespace

void exception_named_object_does_not_exist::kmv_class_init(cls<exception_named_object_does_not_exist>& c)
{
    c.base<exception_server_base>();
    c.member(&exception_named_object_does_not_exist::_name, "_name");
}

exception_named_object_does_not_exist::exception_named_object_does_not_exist(const std::string& name) : _name(name) {}

std::string exception_named_object_does_not_exist::compose() const
{
    // A default-constructed exception has no name; the empty text avoids the message "No object is
    // named ''".
    if (_name.empty())
        return {};
    return fmt::format("No object is named '{}'", _name);
}

void exception_concurrent_update::kmv_class_init(cls<exception_concurrent_update>& c)
{
    c.base<exception_server_base>();
    c.member(&exception_concurrent_update::_id, "_id");
    c.member(&exception_concurrent_update::_reason, "_reason");
}

exception_concurrent_update::exception_concurrent_update(const obj_id& id, const std::string& reason)
    : _id(id), _reason(reason)
{
}

std::string exception_concurrent_update::compose() const
{
    // Without a reason the id is not shown either, so that a default-constructed exception does
    // not name an object that was never involved.
    if (_reason.empty())
        return {};
    return fmt::format("Concurrent update of object {}: {}", static_cast<std::string>(_id), _reason);
}

void incompatible_type_for_field_index::kmv_class_init(cls<incompatible_type_for_field_index>& c)
{
    c.base<exception_server_base>();
    c.member(&incompatible_type_for_field_index::_cls_id, "_cls_id");
    // The member is kept as a plain string, unlike the field names of the other classes; compose()
    // converts it when it needs the short form.
    c.member(&incompatible_type_for_field_index::_member, "_member");
    c.member(&incompatible_type_for_field_index::_reason, "_reason");
}

// Leaves class and member empty, which makes compose() return the reason alone.
incompatible_type_for_field_index::incompatible_type_for_field_index(const std::string& reason) : _reason(reason) {}

incompatible_type_for_field_index::incompatible_type_for_field_index(const cls_id& type, const std::string& member,
                                                                     const std::string& reason)
    : _cls_id(type), _member(member), _reason(reason)
{
}

std::string incompatible_type_for_field_index::compose() const
{
    // There are three forms, from least to most known: the reason alone, the field with the
    // reason, and the field with its class. The class is ignored when the member is empty.
    if (_member.empty())
        return _reason;
    if (_cls_id.text().empty())
        return fmt::format("Field {} cannot be indexed: {}", _member, _reason);
    // Member "trel::person::_age" of class "trel::person" with the reason "not a number" gives
    // "Field _age of class trel::person cannot be indexed: not a number".
    return fmt::format("Field {} of class {} cannot be indexed: {}", member_of(_cls_id, field_name(_member)),
                       _cls_id.text(), _reason);
}

exception_objectmodel_not_found::exception_objectmodel_not_found(const std::string& database, const std::string& user)
    : _database(database), _user(user)
{
}

std::string exception_objectmodel_not_found::compose() const
{
    // Also the text of a default-constructed exception, so this class never has an empty what()
    // unless memory runs out.
    if (_database.empty())
        return "The session is not connected to a database";
    if (_user.empty())
        return fmt::format("Database '{}' does not exist or may not be used without a login", _database);
    // As in the case above, one sentence covers both causes, a missing database and a missing
    // permission; the exception does not record which it was.
    return fmt::format("Database '{}' does not exist or user '{}' may not use it", _database, _user);
}

exception_select_incompatible_type::exception_select_incompatible_type(const cls_id& type, const field_name& field,
                                                                       const std::string& value,
                                                                       const std::string& field_type)
    : _cls_id(type), _field_name(field), _value(value), _field_type(field_type)
{
}

std::string exception_select_incompatible_type::compose() const
{
    // The field name decides whether there is anything to report; a value without a field gives no
    // text.
    if (_field_name.empty())
        return {};
    // Value "abc", field "trel::person::_age", class "trel::person" and field type "int" give
    // "Value abc cannot be compared with field _age of class trel::person (int)".
    std::string text = fmt::format("Value {} cannot be compared with field {} of class {}", _value,
                                   member_of(_cls_id, _field_name), _cls_id.text());
    // The type is optional here: when empty, the brackets are left out as well.
    if (!_field_type.empty())
        text += fmt::format(" ({})", _field_type);
    return text;
}

exception_index_type_not_primitive::exception_index_type_not_primitive(const cls_id& type, const field_name& field,
                                                                       const std::string& field_type)
    : _cls_id(type), _field_name(field), _field_type(field_type)
{
}

std::string exception_index_type_not_primitive::compose() const
{
    if (_field_name.empty())
        return {};
    // The third argument ends the sentence after the colon, so it should read as the explanation
    // of why the field does not qualify.
    return fmt::format("Field {} of class {} cannot be queried or indexed: {}", member_of(_cls_id, _field_name),
                       _cls_id.text(), _field_type);
}

std::string exception_field_not_member_of_type::compose() const
{
    if (_field_name.empty())
        return {};
    // A field that carries another class's qualifier keeps it: "trel::address::_city" looked up in
    // "trel::person" is reported in full, which shows where the name came from.
    return fmt::format("Field {} is not a member of class {}", member_of(_cls_id, _field_name), _cls_id.text());
}

std::string exception_invalid_regex::compose() const
{
    // Both must be empty to suppress the text, since an empty pattern with an error is still a
    // failure worth reporting.
    if (_regex.empty() && _error.empty())
        return {};
    return fmt::format("Invalid regular expression '{}': {}", _regex, _error);
}

// Takes the class name into the message at once. The class id itself is not kept, so a receiver
// gets only the finished sentence.
exception_typeindex_not_found::exception_typeindex_not_found(const cls_id& type)
    : _msg("The database has no class " + type.text())
{
}

exception_field_not_member_of_type::exception_field_not_member_of_type(const cls_id& type, const field_name& field)
    : _cls_id(type), _field_name(field)
{
}

exception_invalid_regex::exception_invalid_regex(const std::string& pattern, const std::string& error)
    : _regex(pattern), _error(error)
{
}

exception_ambiguous_fieldname::exception_ambiguous_fieldname(const std::string& text) : _msg(text) {}

// The paths are taken by value because the function sorts and shortens its own copy.
exception_ambiguous_fieldname exception_ambiguous_fieldname::listing(const std::string& name,
                                                                     std::vector<std::string> paths)
{
    // The candidates come from sets ordered by address: sorted, the message
    // is the same in every run. A path shared by several (the items of a
    // fixed-size array) is named once.
    std::sort(paths.begin(), paths.end());
    // unique() only drops equal neighbours, so it relies on the sort above. The paths b._x, a._x,
    // b._x become a._x, b._x, and for the name _x the message reads "Field name _x is ambiguous:
    // a._x, b._x".
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::string text = "Field name " + name + " is ambiguous: ";
    for (const std::string& p : paths) {
        // Compares addresses, not texts, to find the first element. With no paths the loop body
        // never runs, so front() is not called on an empty vector.
        if (&p != &paths.front())
            text += ", ";
        text += p;
    }
    return exception_ambiguous_fieldname(text);
}

// Only the joined text is kept: the type and the path cannot be read back from the exception.
exception_typeindex_init_error::exception_typeindex_init_error(const std::string& text, const cls_id& type,
                                                               const filepath& path)
    : _msg(text + " (type " + type.text() + ", path '" + path.str() + "' )")
{
}

exception_fieldindex_init_error::exception_fieldindex_init_error(const std::string& text, const std::string& field,
                                                                 const filepath& path)
    : _msg(text + " (field " + field + ", path '" + path.str() + "' )")
{
}

exception_not_yet_implemented::exception_not_yet_implemented(const std::string& text) : _msg(text) {}

// Everything is formatted during construction, so error_text need only be valid for this call. A
// null error_text is replaced by an empty one because formatting a null string is an error; the
// message then ends with the number and a blank.
exception_reading_file::exception_reading_file(const filepath& path, std::int64_t position, std::int64_t size,
                                               std::int64_t remaining, int error_number, const char* error_text)
    : _msg(fmt::format("error reading file '{}' at {}, size {}, remaining to read {}, error: {} {}", path.str(),
                       position, size, remaining, error_number, error_text ? error_text : ""))
{
}

// Expected 128 and actual 120 give "Unexpected stream position, expected 128, actual was 120.";
// swapped arguments would compile and mislead.
exception_unexpected_stream_pos::exception_unexpected_stream_pos(long expected, long actual)
    : _msg(fmt::format("Unexpected stream position, expected {}, actual was {}.", expected, actual))
{
}

exception_reading_index::exception_reading_index(const std::string& text) : _msg(text) {}

exception_corrupt_index_file::exception_corrupt_index_file(const std::string& text) : _msg(text) {}

// The two adjacent literals form one format string, with the three numbers filled in as maximum,
// before and after. All three are unsigned long, so the compiler does not notice a wrong order.
exception_database_limits_exceeded::exception_database_limits_exceeded(unsigned long maximum, unsigned long before,
                                                                       unsigned long after)
    : _msg(fmt::format("Max database size: {}, current size before this transaction: {}"
                       " actual size after this transaction: {}",
                       maximum, before, after))
{
}

// For a limit that the three sizes do not describe: the caller's text is used unchanged.
exception_database_limits_exceeded::exception_database_limits_exceeded(const std::string& text) : _msg(text) {}

exception_index_not_found::exception_index_not_found(const std::string& text) : _msg(text) {}

} // namespace trel
