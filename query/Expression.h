#pragma once
// The roots of a query's expression tree. A query is held, sent and
// evaluated as a tree of small reflected objects; every class id, member
// name, member type and the layout order of the reflected members are part
// of the wire format, since both peers derive the class's serializer from
// them.
//
// Evaluation happens in the server only. The operations that evaluate
// (execute and its two-argument form) hand the node to the query evaluator
// installed in the process (query_evaluator.h); where none is installed, as
// in the shell and the client library, they do nothing.

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"

namespace trel {

// Server classes that evaluation works on; declared where they are built.
class DBConnectionIf;
class TypeIndex;

class Expression {
public:
    static cls<Expression> kmv_class;
    static void kmv_class_init(cls<Expression>&) {}

    Expression() = default;
    // Nodes own their children: never copied.
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;
    virtual ~Expression();

    // Evaluates a root, or a nested select or count, for the session of the
    // connection. Does nothing here.
    virtual void execute(const DBConnectionIf& connection);
    // The text the parser quotes in its error hints; empty here.
    virtual std::string as_string() const;
};

// An expression whose result is a set of object ids.
class SetExpression : public Expression {
public:
    using result_type = std::vector<obj_id>;
    using const_iterator = result_type::const_iterator;

    static cls<SetExpression> kmv_class;
    static void kmv_class_init(cls<SetExpression>& c) { c.base<Expression>(); }

    SetExpression() = default;
    ~SetExpression() override;

    // The result's range: all of the result here.
    virtual const_iterator lower_bound() const;
    virtual const_iterator upper_bound() const;

    // Appends to the result.
    std::back_insert_iterator<result_type> inserter() { return std::back_inserter(_set); }
    // The number of ids in the result, repeats included.
    std::uint64_t count() const { return _set.size(); }
    // Raises std::length_error beyond what an array can hold.
    void reserve(unsigned long n) { _set.reserve(n); }
    // Ascending, each id once.
    void tidy_results();
    // Keeps, once each and ascending, the ids that occur at least n times;
    // nothing for n = 0.
    void keep_minimum_count(unsigned long n);

protected:
    // The result of the last evaluation; never sent.
    result_type _set;
};

// An expression whose result is one value.
class ValueExpression : public Expression {
public:
    static cls<ValueExpression> kmv_class;
    static void kmv_class_init(cls<ValueExpression>& c) { c.base<Expression>(); }

    ValueExpression() = default;
    ~ValueExpression() override;

    // The value, not owned by the reference; the empty reference here.
    virtual obj_ref value() const;
};

// An expression that names a field.
class FieldExpression : public Expression {
public:
    static cls<FieldExpression> kmv_class;
    static void kmv_class_init(cls<FieldExpression>& c) { c.base<Expression>(); }

    FieldExpression() = default;
    ~FieldExpression() override;

    // One shared empty path here.
    virtual const field_name& fieldname() const;
};

// An expression that names a class.
class TypeExpression : public Expression {
public:
    static cls<TypeExpression> kmv_class;
    static void kmv_class_init(cls<TypeExpression>& c) { c.base<Expression>(); }

    TypeExpression() = default;
    ~TypeExpression() override;

    // One shared empty class id here.
    virtual const cls_id& type() const;
};

} // namespace trel
