#pragma once
// The names the catalogue, the protocol and the client pass around, each a
// type of its own so that a user name is never taken for a database name:
// user_id, group_id, database_name, object_name and queue_id.
//
// Each holds one text, kept exactly as given (case, blanks and the empty
// text included), ordered and compared byte by byte as unsigned characters,
// a proper prefix first. The text is the one reflected member; its member
// name differs per type and is part of every stored object and message that
// holds the type.

#include <compare>
#include <ostream>
#include <string>

#include "rfx/descriptors/cls.h"

namespace trel {

// The text and its order, shared by the name types. Not reflected itself:
// each name type declares the text as its own member.
template <class Name>
class name_value {
public:
    name_value() = default;
    // A null pointer raises std::logic_error (the string's own check).
    name_value(const char* text) : _text(text) {}
    name_value(const std::string& text) : _text(text) {}

    operator std::string() const { return _text; }
    const std::string& text() const { return _text; }

    bool operator==(const name_value& o) const { return _text == o._text; }
    std::strong_ordering operator<=>(const name_value& o) const { return _text.compare(o._text) <=> 0; }

protected:
    std::string _text;
};

class user_id : public name_value<user_id> {
public:
    static cls<user_id> kmv_class; // "trel::user_id"
    static void kmv_class_init(cls<user_id>& c);
    using name_value::name_value;
};

class group_id : public name_value<group_id> {
public:
    static cls<group_id> kmv_class; // "trel::group_id"
    static void kmv_class_init(cls<group_id>& c);
    using name_value::name_value;
};

class database_name : public name_value<database_name> {
public:
    static cls<database_name> kmv_class; // "trel::database_name"
    static void kmv_class_init(cls<database_name>& c);
    using name_value::name_value;

    // "trel::server": the server's own database, which holds the server
    // definition, the users and the groups.
    static const database_name server;
};

class object_name : public name_value<object_name> {
public:
    static cls<object_name> kmv_class; // "trel::object_name"
    static void kmv_class_init(cls<object_name>& c);
    using name_value::name_value;
};

class queue_id : public name_value<queue_id> {
public:
    static cls<queue_id> kmv_class; // "trel::queue_id"
    static void kmv_class_init(cls<queue_id>& c);
    using name_value::name_value;
};

// The text alone, nothing before or after it.
inline std::ostream& operator<<(std::ostream& os, const queue_id& id) { return os << id.text(); }

} // namespace trel
