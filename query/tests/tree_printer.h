/*
 * Renders a query tree as one line of text by walking down from the root. print_tree names the
 * dynamic class of a node, adds the members it holds and calls itself for the children. Literals
 * leave this recursion: print_constant and print_sequence try the literal types one after another
 * and pass each value to print_value. The walk changes nothing and takes no ownership. It has no
 * guard against cycles, so a tree must not lead back to one of its own nodes.
 */
#pragma once
// A compact text of a query tree for tests and fuzz checks:
//
//     Select<Order>[all,0](Equals(Field(status), 'open'))
//
// Each node is named by its class id without "trel::"; a text literal is
// quoted, other literals show their class; limits print "all" for no limit.

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>

#include "query/Constant.h"
#include "query/Count.h"
#include "query/Field.h"
#include "query/FieldComparison.h"
#include "query/Select.h"
#include "query/SelectAll.h"
#include "query/SequenceExpression.h"
#include "query/SequenceType.h"
#include "query/SetComparison.h"

namespace querytest {

// Goes through the class registry and not through the compiler's type name, so the text is the
// same on each platform. The prefix is cut only at the very start: "trel::Constant<signed int>"
// becomes "Constant<signed int>".
inline std::string class_name(const std::type_info& type)
{
    const std::string id = trel::cls_reg::get_cls(type).clsid().text();
    return id.rfind("trel::", 0) == 0 ? id.substr(6) : id;
}

// The order of the branches matters, since bool is an integral type too and must be caught before
// the integral branch. That branch widens to long so that character types print as numbers: 'c'
// gives 99. Floating values use the stream's default of six significant digits, so 1.0L / 3 prints
// as 0.333333.
template <class T>
void print_value(std::ostream& os, const T& v)
{
    if constexpr (std::is_same_v<T, std::string>)
        os << '\'' << v << '\'';
    else if constexpr (std::is_same_v<T, std::wstring>) {
        // Wide characters are written as numbers, since a narrow stream cannot print them as text:
        // L"ab" gives L.97.98.
        os << 'L';
        for (wchar_t c : v)
            os << '.' << static_cast<std::uint32_t>(c);
    } else if constexpr (std::is_same_v<T, bool>)
        os << (v ? "true" : "false");
    else if constexpr (std::is_integral_v<T> && sizeof(T) <= sizeof(wchar_t))
        os << static_cast<long>(v);
    else
        os << v;
}

// A limit of 0 is a real limit and prints as 0; the special value no_limit alone becomes "all".
inline std::string limit_text(std::uint64_t limit)
{
    return limit == trel::SelectAll::no_limit ? "all" : std::to_string(limit);
}

inline std::string print_tree(const trel::Expression* e);

// A missing set prints as "{null}", while an empty one keeps its class, as in
// "SequenceType<unsigned short>{}". Text sets go without the class name because their quotes
// already tell the type.
inline std::string print_sequence(const trel::SequenceTypePriv* s)
{
    if (!s)
        return "{null}";
    std::ostringstream os;
#define QUERYTEST_PRINT_SEQUENCE(type, spelling)                                                             \
    if (const auto* t = dynamic_cast<const trel::SequenceType<type>*>(s)) {                                  \
        if (!std::is_same_v<type, std::string>)                                                             \
            os << class_name(typeid(*t));                                                                 \
        os << '{';                                                                                           \
        const char* sep = "";                                                                                \
        for (const auto& v : t->values()) {                                                                  \
            os << sep;                                                                                       \
            print_value(os, v);                                                                              \
            sep = ",";                                                                                       \
        }                                                                                                    \
        os << '}';                                                                                           \
        return os.str();                                                                                     \
    }
    // Expands to one cast and return per literal type. A type added to the list is printed here
    // without further change, as long as print_value can handle it.
    TREL_QUERY_LITERAL_TYPES(QUERYTEST_PRINT_SEQUENCE)
#undef QUERYTEST_PRINT_SEQUENCE
    return class_name(typeid(*s));
}

// An empty result means that the node is no constant. That is unambiguous because a constant
// always prints something: an empty string gives two quotes, and the other types start with their
// class name.
inline std::string print_constant(const trel::Expression& e)
{
    std::ostringstream os;
#define QUERYTEST_PRINT_CONSTANT(type, spelling)                                                             \
    if (const auto* c = dynamic_cast<const trel::Constant<type>*>(&e)) {                                     \
        if (!std::is_same_v<type, std::string>)                                                             \
            os << class_name(typeid(*c)) << ':';                                                          \
        print_value(os, c->literal());                                                                       \
        return os.str();                                                                                     \
    }
    TREL_QUERY_LITERAL_TYPES(QUERYTEST_PRINT_CONSTANT)
#undef QUERYTEST_PRINT_CONSTANT
    return {};
}

inline std::string print_tree(const trel::Expression* e)
{
    if (!e)
        return "null";
    // Taken from the dynamic type, so a branch that matches a base class still prints the derived
    // name. EraseAll goes through the SelectAll branch and gives "EraseAll<Order>[all,0]".
    const std::string name = class_name(typeid(*e));
    if (const auto* s = dynamic_cast<const trel::SelectAll*>(e))
        return name + "<" + s->clsid().text() + ">[" + limit_text(s->limit()) + "," + std::to_string(s->offset()) +
               "]";
    if (const auto* s = dynamic_cast<const trel::Select*>(e))
        return name + "<" + s->clsid().text() + ">[" + limit_text(s->limit()) + "," + std::to_string(s->offset()) +
               "](" + print_tree(s->filter()) + ")";
    if (const auto* c = dynamic_cast<const trel::CountAll*>(e))
        return name + "<" + c->clsid().text() + ">";
    if (const auto* c = dynamic_cast<const trel::Count*>(e))
        return name + "<" + c->clsid().text() + ">(" + print_tree(c->expression()) + ")";
    if (const auto* f = dynamic_cast<const trel::FieldComparison*>(e))
        return name + "(" + print_tree(f->left()) + ", " + print_tree(f->right()) + ")";
    if (const auto* s = dynamic_cast<const trel::SetComparison*>(e))
        return name + "(" + print_tree(s->left()) + ", " + print_tree(s->right()) + ")";
    if (dynamic_cast<const trel::Field*>(e) || dynamic_cast<const trel::TypeName*>(e))
        return name + "(" + e->as_string() + ")";
    if (const auto* q = dynamic_cast<const trel::SequenceExpression*>(e))
        return print_sequence(q->sequence());
    if (std::string c = print_constant(*e); !c.empty())
        return c;
    // Reached by nodes with nothing more to show, such as a plain SetExpression.
    return name;
}

} // namespace querytest
