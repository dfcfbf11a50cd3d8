#pragma once
// The exceptions that can cross the wire. The server's command loop copies a
// caught one with clone() into its failure reply; the reply is written like
// any object graph, so the exception's class and reflected members reach the
// client, which raises a copy of the same class again. The root text of
// trel::exception is not reflected and does not travel.
//
// A foreign standard exception caught in the server travels as
// exception_unknown, which keeps its run-time type name and its text.

#include <string>
#include <typeinfo>

#include "error/exception.h"
#include "rfx/descriptors/cls.h"

namespace trel {

// Root of the wire-capable exceptions. Abstract: it has no creator and cannot
// be made by class id.
class exception_odb_base : public exception {
public:
    static cls<exception_odb_base> kmv_class;
    static void kmv_class_init(cls<exception_odb_base>&) {}

    exception_odb_base() = default;
    ~exception_odb_base() override;

    // A new heap copy of the same dynamic class with every member copied,
    // owned by the caller; null for an exception that never travels.
    virtual exception_odb_base* clone() const = 0;

    // Throws a copy of this exception as its own dynamic class. Returns for
    // a class that does not travel (the abstract bases, client exceptions).
    virtual void raise() const {}
};

// A foreign standard exception seen in the server.
class exception_unknown final : public exception_odb_base {
public:
    static cls<exception_unknown> kmv_class;
    static void kmv_class_init(cls<exception_unknown>& c);

    // Empty members; the reader fills them.
    exception_unknown() = default;
    // type: the dynamic type of the caught exception (typeid of the caught
    // reference); text: its what(). A null text is taken as empty.
    exception_unknown(const std::type_info& type, const char* text);
    ~exception_unknown() override;

    const char* what() const noexcept override { return _what.c_str(); }
    exception_odb_base* clone() const override;
    [[noreturn]] void raise() const override;

    // The implementation's (mangled) name of the foreign exception's type.
    const std::string& type_name() const { return _type; }

private:
    // Declared in the order in which they travel.
    std::string _type;
    std::string _what;
};

} // namespace trel
