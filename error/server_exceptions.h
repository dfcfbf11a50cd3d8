#pragma once
// The exceptions a request may raise in the server. Each is reflected under
// "trel::" and its class name with base exception_server_base, so it reaches
// the client inside a failure reply and is raised there again as the same
// class with the same members.
//
// Every class is default-constructible with all members empty (the reader
// creates it so and fills its members) and copy-constructible; clone() gives
// a heap copy. Classes with a "_msg" member answer what() with it; classes
// with other members answer with a sentence made of them (made when first
// asked, since the reader fills the members after construction), empty while
// the members are; the others answer with the root text, which they never
// set, so their what() is empty and the class alone tells the failure.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "error/exception_odb_base.h"
#include "platform/filepath.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"
#include "rfx/objects/obj_id.h"

namespace trel {

// Root of the server exceptions. Abstract: no creator.
class exception_server_base : public exception_odb_base {
public:
    static cls<exception_server_base> kmv_class;
    static void kmv_class_init(cls<exception_server_base>& c);

    exception_server_base() = default;
    ~exception_server_base() override;
};

// The descriptors of the concrete server exceptions in the order in which
// they are registered (after exception_server_base). The client's table of
// classes it raises again follows this order.
const std::vector<const cls_class_base*>& server_exception_classes();

// A server exception without members.
#define TREL_PLAIN_SERVER_EXCEPTION(name)             \
    class name final : public exception_server_base { \
    public:                                           \
        static cls<name> kmv_class;                   \
        static void kmv_class_init(cls<name>& c);     \
        name() = default;                             \
        ~name() override;                             \
        exception_odb_base* clone() const override;   \
        [[noreturn]] void raise() const override;     \
    }
// The same with a sentence for what(), for the refusals a client shows.
#define TREL_PLAIN_SERVER_EXCEPTION_TEXT(name)        \
    class name final : public exception_server_base { \
    public:                                           \
        static cls<name> kmv_class;                   \
        static void kmv_class_init(cls<name>& c);     \
        name() = default;                             \
        ~name() override;                             \
        const char* what() const noexcept override;   \
        exception_odb_base* clone() const override;   \
        [[noreturn]] void raise() const override;     \
    }

// In registration order. "Not raised": nothing raises it; it is kept so that
// its records still read.
TREL_PLAIN_SERVER_EXCEPTION(exception_already_locked);      // not raised
TREL_PLAIN_SERVER_EXCEPTION(exception_path_not_dir);        // not raised
TREL_PLAIN_SERVER_EXCEPTION(exception_path_does_not_exist); // not raised
// Login or database connection asked of a session that belongs to no server;
// a password change on a session that is not logged in.
TREL_PLAIN_SERVER_EXCEPTION(exception_session_not_init);
TREL_PLAIN_SERVER_EXCEPTION(exception_session_already_connected);
TREL_PLAIN_SERVER_EXCEPTION(exception_session_already_authenticated);
// No valid record header where a commit's next record should begin.
TREL_PLAIN_SERVER_EXCEPTION(exception_unexpected_object_in_stream);
TREL_PLAIN_SERVER_EXCEPTION(exception_unknown_objects_requested); // not raised
// A consistency check failed (the check logs the expression and source file).
TREL_PLAIN_SERVER_EXCEPTION(exception_assert_failed);
TREL_PLAIN_SERVER_EXCEPTION(exception_openfile_failed); // not raised
TREL_PLAIN_SERVER_EXCEPTION(exception_opendir_failed);  // not raised
// The proof of the current password failed.
TREL_PLAIN_SERVER_EXCEPTION(exception_serverauth_failed);
TREL_PLAIN_SERVER_EXCEPTION(exception_referencing_unknown_objects); // not raised
// A request names a session that has expired.
TREL_PLAIN_SERVER_EXCEPTION_TEXT(exception_session_expired);
// A request for a session the connection is not logged in as: from another
// peer address, in use on another connection, or named by a connection that
// did not make it and has not logged in as it.
TREL_PLAIN_SERVER_EXCEPTION_TEXT(exception_invalid_session_address);
// A request names a session id the server does not know.
TREL_PLAIN_SERVER_EXCEPTION_TEXT(exception_invalid_session_id);
// A peer already holds as many sessions that have not logged in (yet) as it
// may: the newcomer is refused until some log in or time out.
TREL_PLAIN_SERVER_EXCEPTION_TEXT(exception_session_already_in_use);
// The session's cancel flag was found set.
TREL_PLAIN_SERVER_EXCEPTION(exception_operation_cancelled);

#undef TREL_PLAIN_SERVER_EXCEPTION
#undef TREL_PLAIN_SERVER_EXCEPTION_TEXT

// The base of the classes whose what() is a sentence made of their members.
class exception_server_composed : public exception_server_base {
public:
    const char* what() const noexcept override;

protected:
    exception_server_composed() = default;
    ~exception_server_composed() override;
    // The sentence; empty when the members are.
    virtual std::string compose() const = 0;

private:
    // Not reflected: made again from the members on the other side.
    mutable std::string _text;
};

// No object has the requested name.
// what(): "No object is named '<name>'".
class exception_named_object_does_not_exist final : public exception_server_composed {
public:
    static cls<exception_named_object_does_not_exist> kmv_class;
    static void kmv_class_init(cls<exception_named_object_does_not_exist>& c);

    exception_named_object_does_not_exist() = default;
    explicit exception_named_object_does_not_exist(const std::string& name);
    ~exception_named_object_does_not_exist() override;

    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

    const std::string& name() const { return _name; }

protected:
    std::string compose() const override;

private:
    std::string _name;
};

// A commit refused for one of its objects: a stored version does not match,
// another transaction changed the object first, or the commit holds it twice.
// what(): "Concurrent update of object <id>: <reason>".
class exception_concurrent_update final : public exception_server_composed {
public:
    static cls<exception_concurrent_update> kmv_class;
    static void kmv_class_init(cls<exception_concurrent_update>& c);

    exception_concurrent_update() = default;
    exception_concurrent_update(const obj_id& id, const std::string& reason);
    ~exception_concurrent_update() override;

    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

    const obj_id& id() const { return _id; }
    const std::string& reason() const { return _reason; }

protected:
    std::string compose() const override;

private:
    // Declared in the order in which they travel.
    obj_id _id;
    std::string _reason;
};

// A field value that an index of the field cannot hold: its type does not
// fit the index's key type, or the member (a map, say) has no value of the
// key's kind.
// what(): "Field <member> of class <class> cannot be indexed: <reason>",
// without " of class <class>" when the class is not known, the reason alone
// while the member is not known either.
class incompatible_type_for_field_index final : public exception_server_composed {
public:
    static cls<incompatible_type_for_field_index> kmv_class;
    static void kmv_class_init(cls<incompatible_type_for_field_index>& c);

    incompatible_type_for_field_index() = default;
    explicit incompatible_type_for_field_index(const std::string& reason);
    incompatible_type_for_field_index(const cls_id& type, const std::string& member, const std::string& reason);
    ~incompatible_type_for_field_index() override;

    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

    const cls_id& class_id() const { return _cls_id; }
    const std::string& member() const { return _member; }
    const std::string& reason() const { return _reason; }

protected:
    std::string compose() const override;

private:
    // Declared in the order in which they travel.
    cls_id _cls_id;
    std::string _member;
    std::string _reason;
};

// No database to connect the session to: the database does not exist or the
// user may not use it, or the session is connected to none.
// what(): "Database '<name>' does not exist or user '<user>' may not use it",
// without a user "... or may not be used without a login", without a
// database "The session is not connected to a database".
class exception_objectmodel_not_found final : public exception_server_composed {
public:
    static cls<exception_objectmodel_not_found> kmv_class;
    static void kmv_class_init(cls<exception_objectmodel_not_found>& c);

    exception_objectmodel_not_found() = default;
    exception_objectmodel_not_found(const std::string& database, const std::string& user);
    ~exception_objectmodel_not_found() override;

    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

    const std::string& database() const { return _database; }
    const std::string& user() const { return _user; }

protected:
    std::string compose() const override;

private:
    // Declared in the order in which they travel.
    std::string _database;
    std::string _user;
};

// A query value cannot be converted to the type its comparison needs.
// what(): "Value <value> cannot be compared with field <field> of class
// <class>" and, when the field's type is known, " (<type>)".
class exception_select_incompatible_type final : public exception_server_composed {
public:
    static cls<exception_select_incompatible_type> kmv_class;
    static void kmv_class_init(cls<exception_select_incompatible_type>& c);

    exception_select_incompatible_type() = default;
    // value: the query's value as the query writes it (a text in quotes).
    exception_select_incompatible_type(const cls_id& type, const field_name& field, const std::string& value,
                                       const std::string& field_type);
    ~exception_select_incompatible_type() override;

    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

    const cls_id& class_id() const { return _cls_id; }
    const field_name& field() const { return _field_name; }
    const std::string& value() const { return _value; }
    const std::string& field_type() const { return _field_type; }

protected:
    std::string compose() const override;

private:
    // Declared in the order in which they travel.
    cls_id _cls_id;
    field_name _field_name;
    std::string _value;
    std::string _field_type;
};

// A field index asked for (by a request or a query) on a member that no
// index holds: a wide text, a map, a fixed-size array, an object of a class.
// what(): "Field <field> of class <class> cannot be queried or indexed:
// <reason>"; the reason travels in the member _field_type.
class exception_index_type_not_primitive final : public exception_server_composed {
public:
    static cls<exception_index_type_not_primitive> kmv_class;
    static void kmv_class_init(cls<exception_index_type_not_primitive>& c);

    exception_index_type_not_primitive() = default;
    exception_index_type_not_primitive(const cls_id& type, const field_name& field, const std::string& field_type);
    ~exception_index_type_not_primitive() override;

    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

    const cls_id& class_id() const { return _cls_id; }
    const field_name& field() const { return _field_name; }
    const std::string& field_type() const { return _field_type; }

protected:
    std::string compose() const override;

private:
    // Declared in the order in which they travel.
    cls_id _cls_id;
    field_name _field_name;
    std::string _field_type;
};

// The named class has no type index.
// what(): "The database has no class " and the class id.
class exception_typeindex_not_found final : public exception_server_base {
public:
    static cls<exception_typeindex_not_found> kmv_class;
    static void kmv_class_init(cls<exception_typeindex_not_found>& c);

    exception_typeindex_not_found() = default;
    explicit exception_typeindex_not_found(const cls_id& type);
    ~exception_typeindex_not_found() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// A field index asked for (by a request or a query) on a field that is not
// a member of the class.
// what(): "Field <field> is not a member of class <class>".
class exception_field_not_member_of_type final : public exception_server_composed {
public:
    static cls<exception_field_not_member_of_type> kmv_class;
    static void kmv_class_init(cls<exception_field_not_member_of_type>& c);

    exception_field_not_member_of_type() = default;
    exception_field_not_member_of_type(const cls_id& type, const field_name& field);
    ~exception_field_not_member_of_type() override;

    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

    const cls_id& class_id() const { return _cls_id; }
    const field_name& field() const { return _field_name; }

protected:
    std::string compose() const override;

private:
    // Declared in the order in which they travel.
    cls_id _cls_id;
    field_name _field_name;
};

// A pattern that does not compile, or that the matcher gave up on.
// what(): "Invalid regular expression '<pattern>': <error>".
class exception_invalid_regex final : public exception_server_composed {
public:
    static cls<exception_invalid_regex> kmv_class;
    static void kmv_class_init(cls<exception_invalid_regex>& c);

    exception_invalid_regex() = default;
    exception_invalid_regex(const std::string& pattern, const std::string& error);
    ~exception_invalid_regex() override;

    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

    const std::string& regex() const { return _regex; }
    const std::string& error() const { return _error; }

protected:
    std::string compose() const override;

private:
    std::string _regex;
    std::string _error;
};

// A field name that matches more than one member or field index.
class exception_ambiguous_fieldname final : public exception_server_base {
public:
    static cls<exception_ambiguous_fieldname> kmv_class;
    static void kmv_class_init(cls<exception_ambiguous_fieldname>& c);

    exception_ambiguous_fieldname() = default;
    explicit exception_ambiguous_fieldname(const std::string& text);
    ~exception_ambiguous_fieldname() override;

    // "Field name <path> is ambiguous: " and the candidates' paths, separated
    // by ", ", in ascending order (byte by byte), whatever order the
    // candidates came in. from_fieldindex takes a range of field index
    // pointers (their fieldname()), from_nodes a range of serializer node
    // pointers (their get_fieldname()).
    template <class It>
    static exception_ambiguous_fieldname from_fieldindex(const std::string& name, It first, It last)
    {
        std::vector<std::string> paths;
        for (; first != last; ++first)
            paths.push_back(static_cast<std::string>((*first)->fieldname()));
        return listing(name, std::move(paths));
    }
    template <class It>
    static exception_ambiguous_fieldname from_nodes(const std::string& name, It first, It last)
    {
        std::vector<std::string> paths;
        for (; first != last; ++first)
            paths.push_back(static_cast<std::string>((*first)->get_fieldname()));
        return listing(name, std::move(paths));
    }

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    static exception_ambiguous_fieldname listing(const std::string& name, std::vector<std::string> paths);

    std::string _msg;
};

// Creating or setting up a type index failed.
// what(): text + " (type " + class id + ", path '" + path + "' )".
class exception_typeindex_init_error final : public exception_server_base {
public:
    static cls<exception_typeindex_init_error> kmv_class;
    static void kmv_class_init(cls<exception_typeindex_init_error>& c);

    exception_typeindex_init_error() = default;
    exception_typeindex_init_error(const std::string& text, const cls_id& type, const filepath& path);
    ~exception_typeindex_init_error() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// Loading a field index file failed.
// what(): text + " (field " + field path + ", path '" + path + "' )".
class exception_fieldindex_init_error final : public exception_server_base {
public:
    static cls<exception_fieldindex_init_error> kmv_class;
    static void kmv_class_init(cls<exception_fieldindex_init_error>& c);

    exception_fieldindex_init_error() = default;
    exception_fieldindex_init_error(const std::string& text, const std::string& field, const filepath& path);
    ~exception_fieldindex_init_error() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// Requested objects that are not stored (default-constructed: an object
// without a version the session's snapshot can see).
// what(): "unknown objects requested: " and each id, 16 hex digits, followed by a blank.
class exception_unknown_objects final : public exception_server_base {
public:
    static cls<exception_unknown_objects> kmv_class;
    static void kmv_class_init(cls<exception_unknown_objects>& c);

    exception_unknown_objects() = default;
    // What was asked for and is not there, in words.
    explicit exception_unknown_objects(std::string msg) : _msg(std::move(msg)) {}
    // A range of obj_id.
    template <class It>
    exception_unknown_objects(It first, It last) : _msg("unknown objects requested: ")
    {
        for (; first != last; ++first) {
            const obj_id& id = *first;
            (_msg += static_cast<std::string>(id)) += ' ';
        }
    }
    ~exception_unknown_objects() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// A request the server does not implement; the text is the request's class
// name without namespace.
class exception_not_yet_implemented final : public exception_server_base {
public:
    static cls<exception_not_yet_implemented> kmv_class;
    static void kmv_class_init(cls<exception_not_yet_implemented>& c);

    exception_not_yet_implemented() = default;
    explicit exception_not_yet_implemented(const std::string& text);
    ~exception_not_yet_implemented() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// Reading a stored record out of the data file failed.
// what(): "error reading file '" path "' at " position ", size " size
// ", remaining to read " remaining ", error: " error number " " error text.
class exception_reading_file final : public exception_server_base {
public:
    static cls<exception_reading_file> kmv_class;
    static void kmv_class_init(cls<exception_reading_file>& c);

    exception_reading_file() = default;
    // Position and sizes are signed byte counts; a null error text is empty.
    exception_reading_file(const filepath& path, std::int64_t position, std::int64_t size, std::int64_t remaining,
                           int error_number, const char* error_text);
    ~exception_reading_file() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// A commit's records end elsewhere than announced, or would pass the end of
// their reserved space.
// what(): "Unexpected stream position, expected " expected ", actual was " actual ".".
class exception_unexpected_stream_pos final : public exception_server_base {
public:
    static cls<exception_unexpected_stream_pos> kmv_class;
    static void kmv_class_init(cls<exception_unexpected_stream_pos>& c);

    exception_unexpected_stream_pos() = default;
    exception_unexpected_stream_pos(long expected, long actual);
    ~exception_unexpected_stream_pos() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// Reading an index file failed; the text describes how.
class exception_reading_index final : public exception_server_base {
public:
    static cls<exception_reading_index> kmv_class;
    static void kmv_class_init(cls<exception_reading_index>& c);

    exception_reading_index() = default;
    explicit exception_reading_index(const std::string& text);
    ~exception_reading_index() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// The transaction-index file is damaged or cannot be written.
class exception_corrupt_index_file final : public exception_server_base {
public:
    static cls<exception_corrupt_index_file> kmv_class;
    static void kmv_class_init(cls<exception_corrupt_index_file>& c);

    exception_corrupt_index_file() = default;
    explicit exception_corrupt_index_file(const std::string& text);
    ~exception_corrupt_index_file() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// A commit would grow the database past its maximum size, or past what the
// system lets its files take.
// what(): "Max database size: " max ", current size before this transaction: "
// before " actual size after this transaction: " after.
class exception_database_limits_exceeded final : public exception_server_base {
public:
    static cls<exception_database_limits_exceeded> kmv_class;
    static void kmv_class_init(cls<exception_database_limits_exceeded>& c);

    exception_database_limits_exceeded() = default;
    exception_database_limits_exceeded(unsigned long maximum, unsigned long before, unsigned long after);
    // A file of the database that the system would not let grow (a full
    // disk, a file past its size limit): the text says which, and why.
    explicit exception_database_limits_exceeded(const std::string& text);
    ~exception_database_limits_exceeded() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// The named field index does not exist; the text names the class and field.
class exception_index_not_found final : public exception_server_base {
public:
    static cls<exception_index_not_found> kmv_class;
    static void kmv_class_init(cls<exception_index_not_found>& c);

    exception_index_not_found() = default;
    explicit exception_index_not_found(const std::string& text);
    ~exception_index_not_found() override;

    const char* what() const noexcept override { return _msg.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

private:
    std::string _msg;
};

// The refusals that say in words what happened, each a class of its own so
// that a program can tell them apart; what() is the text.
#define TREL_TEXT_SERVER_EXCEPTION(name)                                     \
    class name final : public exception_server_base {                        \
    public:                                                                  \
        static cls<name> kmv_class;                                          \
        static void kmv_class_init(cls<name>& c);                            \
        name() = default;                                                    \
        explicit name(std::string text) : _msg(std::move(text)) {}           \
        ~name() override;                                                    \
        const char* what() const noexcept override { return _msg.c_str(); } \
        exception_odb_base* clone() const override;                          \
        [[noreturn]] void raise() const override;                            \
                                                                             \
    private:                                                                 \
        std::string _msg;                                                    \
    }

// The session's user lacks, now, a right the request needs: the use of the
// session's database, or the administration of the server. The text names
// the user and the right.
TREL_TEXT_SERVER_EXCEPTION(exception_access_refused);
// The server ended the session: its user was dropped. The connection is
// closed after this reply, and the session cannot be taken up again.
TREL_TEXT_SERVER_EXCEPTION(exception_session_ended);
// The database the session is connected to was dropped.
TREL_TEXT_SERVER_EXCEPTION(exception_database_dropped);
// The server serves as many connections as it may, all logged in: a
// newcomer gets this before it sends anything, and is closed.
TREL_TEXT_SERVER_EXCEPTION(exception_server_full);
// A database, user or group of that name exists already.
TREL_TEXT_SERVER_EXCEPTION(exception_name_taken);
// A refused login answered at once, as refused logins from its address come
// faster than the server answers them: logins from there are being slowed.
// The connection is closed after this reply.
TREL_TEXT_SERVER_EXCEPTION(exception_logins_slowed);

#undef TREL_TEXT_SERVER_EXCEPTION

} // namespace trel
