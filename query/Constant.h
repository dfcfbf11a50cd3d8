#pragma once
// A literal value of a query. The parser makes a number or a quoted text a
// Constant<std::string> holding the text as written, a quoted text of one
// character a Constant<char> (a character, which an 8-bit member compares as
// its byte and every other member as a one-character text) and true or false
// a Constant<bool>; the other types serve client programs, and compare as
// the numbers, texts or ids they hold. The classes exist for the types of
// literal_types.h only.

#include "query/Expression.h"
#include "query/literal_types.h"

namespace trel {

template <class T>
class Constant : public ValueExpression {
public:
    static cls<Constant<T>> kmv_class;
    static void kmv_class_init(cls<Constant<T>>& c)
    {
        c.template base<ValueExpression>();
        c.member(&Constant<T>::_value, "_value");
    }

    // A value set to zero or empty; a reader fills it.
    Constant() : _value() {}
    explicit Constant(const T& value) : _value(value) {}
    ~Constant() override = default;

    // The literal, described by the registry's descriptor of T; valid while
    // the constant lives.
    obj_ref value() const override { return obj_ref(cls_reg::get_cls<T>(), const_cast<T*>(&_value)); }

    const T& literal() const { return _value; }

private:
    T _value;
};

// Defined with their class ids where the query classes are registered.
#define TREL_DECLARE_CONSTANT(type, spelling) template <> cls<Constant<type>> Constant<type>::kmv_class;
TREL_QUERY_LITERAL_TYPES(TREL_DECLARE_CONSTANT)
#undef TREL_DECLARE_CONSTANT

} // namespace trel
