/*
 * Registers the root of the exceptions that travel and the wrapper that carries a foreign
 * exception as two strings, its type name and its text.
 */
#include "error/exception_odb_base.h"

namespace trel {

// Registered in this order: the base, then the wrapper of foreign exceptions.
cls<exception_odb_base> exception_odb_base::kmv_class{"trel::exception_odb_base"};
cls<exception_unknown> exception_unknown::kmv_class{"trel::exception_unknown"};

exception_odb_base::~exception_odb_base() = default;

void exception_unknown::kmv_class_init(cls<exception_unknown>& c)
{
    c.base<exception_odb_base>();
    c.member(&exception_unknown::_type, "_type");
    c.member(&exception_unknown::_what, "_what");
}

// A std::string must not be built from a null pointer, hence the test.
exception_unknown::exception_unknown(const std::type_info& type, const char* text)
    : _type(type.name()), _what(text ? text : "")
{
}

exception_unknown::~exception_unknown() = default;

exception_odb_base* exception_unknown::clone() const { return new exception_unknown(*this); }

// A throw copies by static type, so raise() must be overridden in the class itself to keep that
// class.
void exception_unknown::raise() const { throw *this; }

} // namespace trel
